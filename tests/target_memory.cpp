// A stand-in for the target, for the tests of the gdb command and of the
// manual's gdb commands: it holds a resource table in its memory and a
// pointer to it. For each dump it is given, in turn, it reads the dump into
// the table and then calls tableReady(), where the test's debugger stops
// and reads it: so that the table changes between stops.
//
//   target_memory DUMP...

#include <cstdio>

unsigned char resourceTable[1824];
unsigned char *resourceTablePointer = resourceTable;
// Not the table: what a pointer to it points to is no table's byte.
int stops = 0;

// Not inlined, so that a breakpoint can be set on it.
extern "C" __attribute__((noinline)) void tableReady()
{
    __asm__ volatile("" ::: "memory");
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        (void)std::fprintf(stderr, "usage: target_memory DUMP...\n");
        return 2;
    }
    for (int i = 1; i < argc; i++) {
        std::FILE *fp = std::fopen(argv[i], "rb");
        if (fp == nullptr) {
            (void)std::fprintf(stderr, "target_memory: cannot open %s\n", argv[i]);
            return 2;
        }
        std::size_t got = std::fread(resourceTable, 1, sizeof resourceTable, fp);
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
