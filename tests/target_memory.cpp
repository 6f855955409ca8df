// A stand-in for the target, for the tests of the gdb command and of the
// manual's gdb commands: it holds a resource table in its memory, read from
// the dump it is given, and a pointer to it, and then calls tableReady(),
// where the test's debugger stops and reads it.
//
//   target_memory DUMP

#include <cstdio>

unsigned char resourceTable[1824];
unsigned char *resourceTablePointer = resourceTable;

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
