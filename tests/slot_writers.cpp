// A stand-in for a target whose code writes the slots of its resource
// table as a kernel's does, for the tests of dump-resources-watch and
// dump-resources-blame: a path copied a byte at a time, a slot's owner and
// queue set, a slot copied by memcpy, the same bytes written again, a
// field that the report does not show, a statement of main's own, and a
// slot freed. Each writer is a function of its own, so that a debugger
// names it; tableReady() is where the test's debugger stops at the end.
//
//   slot_writers

#include <cstdint>
#include <cstring>

unsigned char resourceTable[1824];
constexpr int slotBytes = 76;
static_assert(slotBytes * 24 == sizeof resourceTable, "24 slots make the table");

// The target's words are big-endian.
static void putWord(unsigned char *at, std::uint32_t value)
{
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}

// A character at a time, in the table's order: each word's four reversed.
extern "C" __attribute__((noinline)) void copyPath(int slot, const char *path)
{
    unsigned char *at = resourceTable + slotBytes * slot;
    for (int k = 0;; ++k) {
        at[4 * (k / 4) + 3 - k % 4] = static_cast<unsigned char>(path[k]);
        if (path[k] == '\0')
            break;
    }
}

extern "C" __attribute__((noinline)) void setOwner(int slot, std::uint32_t owner, std::uint32_t mq)
{
    unsigned char *at = resourceTable + slotBytes * slot;
    for (int k = 0; k < 4; ++k) {
        at[72 + k] = static_cast<unsigned char>(owner >> (24 - 8 * k));
        at[68 + k] = static_cast<unsigned char>(mq >> (24 - 8 * k));
    }
}

extern "C" __attribute__((noinline)) void putSlot(int slot, const unsigned char *bytes)
{
    std::memcpy(resourceTable + slotBytes * slot, bytes, slotBytes);
}

// The path's length, which the report does not show.
extern "C" __attribute__((noinline)) void setPathLen(int slot, std::uint32_t length)
{
    putWord(resourceTable + slotBytes * slot + 64, length);
}

extern "C" __attribute__((noinline)) void freeSlot(int slot)
{
    resourceTable[slotBytes * slot + 3] = 0;
}

// Not inlined, so that a breakpoint can be set on it.
extern "C" __attribute__((noinline)) void tableReady()
{
    __asm__ volatile("" ::: "memory");
}

int main()
{
    copyPath(5, "uart0");
    setOwner(5, 3, 0x10);
    unsigned char image[slotBytes];
    std::memcpy(image, resourceTable + slotBytes * 5, slotBytes);
    putSlot(5, image);
    setPathLen(5, 5);
    std::memset(image, 0, sizeof image);
    std::memcpy(image, "1ips", 4);
    putWord(image + 72, 9);
    putSlot(7, image);
    resourceTable[slotBytes * 5 + 70] = resourceTable[slotBytes * 5 + 71] = 0x20;
    freeSlot(5);
    tableReady();
    return 0;
}
