// The target of bench/gdb's watch and blame: it puts slot 5 in use, then
// stores the same byte into it STORES times (argv[1], 1000 by default),
// each a write that changes none of the slot's lines, and calls
// tableReady(), where the benchmark's debugger stops.
//
//   slot_stores [STORES]

#include <cstdlib>

unsigned char resourceTable[1824];
constexpr int slotBytes = 76;
static_assert(slotBytes * 24 == sizeof resourceTable, "24 slots make the table");

// Not inlined, so that a breakpoint can be set on it.
extern "C" __attribute__((noinline)) void tableReady()
{
    __asm__ volatile("" ::: "memory");
}

int main(int argc, char **argv)
{
    const long stores = argc > 1 ? std::atol(argv[1]) : 1000;
    // The path's first character, the last byte of its big-endian word.
    volatile unsigned char *first = resourceTable + slotBytes * 5 + 3;
    *first = 'a';
    for (long n = 0; n < stores; ++n)
        *first = 'a';
    tableReady();
    return 0;
}
