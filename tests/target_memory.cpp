// A stand-in for the target, for the tests of the gdb command and of the
// manual's gdb commands: it holds a resource table in its memory and a
// pointer to it. For each dump it is given, in turn, it reads the dump into
// the table and then calls tableReady(), where the test's debugger stops
// and reads it: so that the table changes between stops. With --move-at N,
// from the Nth dump on the table is another, elsewhere in memory, which
// resourceTablePointer then points to: the old one keeps what it held.
//
//   target_memory [--move-at N] DUMP...

#include <cstdio>
#include <cstdlib>
#include <cstring>

unsigned char resourceTable[1824];
unsigned char movedTable[1824];
unsigned char *resourceTablePointer = resourceTable;
// Not the table, for the checks that a debugger's front end refuses what
// is not: a number, a pointer to it, and a slot's worth of bytes.
int stops = 0;
struct ResourceSlot {
    unsigned char bytes[76];
};
static_assert(sizeof(ResourceSlot::bytes) * 24 == sizeof resourceTable, "24 slots make the table");
ResourceSlot *resourceSlots = reinterpret_cast<ResourceSlot *>(resourceTable);

// Not inlined, so that a breakpoint can be set on it.
extern "C" __attribute__((noinline)) void tableReady()
{
    __asm__ volatile("" ::: "memory");
}

int main(int argc, char **argv)
{
    int first = 1;
    long moveAt = 0;
    if (argc > 2 && std::strcmp(argv[1], "--move-at") == 0) {
        moveAt = std::strtol(argv[2], nullptr, 10);
        first = 3;
    }
    if (argc <= first) {
        (void)std::fprintf(stderr, "usage: target_memory [--move-at N] DUMP...\n");
        return 2;
    }
    for (int i = first; i < argc; i++) {
        if (moveAt > 0 && i - first + 1 == moveAt)
            resourceTablePointer = movedTable;
        std::FILE *fp = std::fopen(argv[i], "rb");
        if (fp == nullptr) {
            (void)std::fprintf(stderr, "target_memory: cannot open %s\n", argv[i]);
            return 2;
        }
        std::size_t got = std::fread(resourceTablePointer, 1, sizeof resourceTable, fp);
        (void)std::fclose(fp);
        if (got != sizeof resourceTable) {
            (void)std::fprintf(stderr, "target_memory: %s holds less than a table\n", argv[i]);
            return 1;
        }
        stops++;
        tableReady();
    }
    return 0;
}
