// A stand-in for the target, for the tests of the gdb command, its
// pretty-printers and the manual's gdb commands: it holds a resource table
// in its memory as bytes, with a pointer to it, and the same bytes in a
// table of the target's own type, VESKResource. For each dump it is given,
// in turn, it reads the dump into the tables and then calls tableReady(),
// where the test's debugger stops and reads them: so that the table
// changes between stops. With --move-at N, from the Nth dump on the byte
// table is another, elsewhere in memory, which resourceTablePointer then
// points to: the old one keeps what it held. With --live FIFO, after the
// last dump's stop it runs on and copies whatever comes from FIFO into the
// table as it comes, with no stop, a piece at a time as the writer writes
// it, from the table's first byte and round again at its end, so that a
// debugger that reads the running target sees each table written, or a
// table half written; it ends when the writer closes FIFO. With --unmap,
// the byte table that resourceTablePointer points to has pages of its own,
// which are unmapped once the writer closes FIFO: the target then runs on,
// its table gone, until it is killed.
//
//   target_memory [--move-at N] [--live FIFO [--unmap]] DUMP...

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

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

// The table as the target declares it, holding the dump's bytes as the
// target holds them: on this host its words read byte-swapped, and only
// the tool's decoding shows what they are. A typedef reaches its slots too.
struct VESKResource {
    char path[64];
    std::uint32_t pathLen;
    std::uint32_t mq;
    std::uint32_t owner;
};
typedef VESKResource VeskSlot;
static_assert(sizeof(VESKResource[24]) == sizeof resourceTable,
              "the typed table is the table's bytes");
VESKResource typedTable[24];
VeskSlot *typedSlot = &typedTable[3];
// A table inside a larger object, as a kernel's state may hold it.
struct Kernel {
    std::uint32_t ticks;
    VESKResource resources[24];
} kernel;
// An object of the table's size that holds no table.
struct Counters {
    std::uint32_t ticks[400];
    unsigned char spare[224];
} counters;
static_assert(sizeof counters == sizeof resourceTable, "as large as the table");

// Not inlined, so that a breakpoint can be set on it.
extern "C" __attribute__((noinline)) void tableReady()
{
    __asm__ volatile("" ::: "memory");
}

// Copies what comes from fifo into the table until the writer closes it.
static int runLive(const char *fifo)
{
    int fd = open(fifo, O_RDONLY);
    if (fd < 0) {
        (void)std::fprintf(stderr, "target_memory: cannot open %s\n", fifo);
        return 2;
    }
    std::size_t at = 0;
    for (;;) {
        ssize_t got = read(fd, resourceTablePointer + at, sizeof resourceTable - at);
        if (got <= 0)
            break;
        at = (at + static_cast<std::size_t>(got)) % sizeof resourceTable;
    }
    (void)close(fd);
    return 0;
}

// The byte table in pages of its own, for --unmap: zero pages, mapped
// from /dev/zero.
static unsigned char *mappedTable()
{
    int zero = open("/dev/zero", O_RDWR);
    void *pages = zero < 0 ? MAP_FAILED
                           : mmap(nullptr, sizeof resourceTable, PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE, zero, 0);
    if (zero >= 0)
        (void)close(zero);
    if (pages == MAP_FAILED) {
        (void)std::fprintf(stderr, "target_memory: cannot map the table\n");
        std::exit(2);
    }
    return static_cast<unsigned char *>(pages);
}

int main(int argc, char **argv)
{
    int first = 1;
    long moveAt = 0;
    const char *live = nullptr;
    bool unmap = false;
    for (; first < argc && argv[first][0] == '-'; first++) {
        bool valued = first + 1 < argc;
        if (std::strcmp(argv[first], "--unmap") == 0)
            unmap = true;
        else if (valued && std::strcmp(argv[first], "--move-at") == 0)
            moveAt = std::strtol(argv[++first], nullptr, 10);
        else if (valued && std::strcmp(argv[first], "--live") == 0)
            live = argv[++first];
        else
            break;
    }
    if (argc <= first || argv[first][0] == '-' || (unmap && live == nullptr)) {
        (void)std::fprintf(stderr,
                           "usage: target_memory [--move-at N] [--live FIFO [--unmap]] DUMP...\n");
        return 2;
    }
    unsigned char *mapped = unmap ? mappedTable() : nullptr;
    if (mapped != nullptr)
        resourceTablePointer = mapped;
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
        std::memcpy(typedTable, resourceTablePointer, sizeof typedTable);
        std::memcpy(kernel.resources, resourceTablePointer, sizeof kernel.resources);
        stops++;
        tableReady();
    }
    if (live == nullptr)
        return 0;
    int status = runLive(live);
    if (mapped != nullptr) {
        (void)munmap(mapped, sizeof resourceTable);
        for (;;)
            (void)pause();
    }
    return status;
}
