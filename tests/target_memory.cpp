// A stand-in for the target, for the test of the manual's gdb command: it
// holds a resource table in its memory, read from the dump it is given, and
// then calls tableReady(), where the test's debugger stops and dumps it.
//
//   target_memory DUMP

#include <cstdio>

unsigned char resourceTable[1824];

// Not inlined, so that a breakpoint can be set on it.
extern "C" __attribute__((noinline)) void tableReady()
{
    __asm__ volatile("" ::: "memory");
}

int main(int argc, char **argv)
{
    std::FILE *fp = argc == 2 ? std::fopen(argv[1], "rb") : nullptr;
    if (fp == nullptr) {
        (void)std::fprintf(stderr, "usage: target_memory DUMP (a readable file)\n");
        return 2;
    }
    std::size_t got = std::fread(resourceTable, 1, sizeof resourceTable, fp);
    (void)std::fclose(fp);
    if (got != sizeof resourceTable) {
        (void)std::fprintf(stderr, "target_memory: %s holds less than a table\n", argv[1]);
        return 1;
    }
    tableReady();
    return 0;
}
