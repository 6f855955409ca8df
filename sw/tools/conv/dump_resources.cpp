// dump_resources: print the resource table of a VESK target from a raw dump.
//
// VESK keeps its resources in a table of 24 slots. An image of that table,
// pulled off the target and saved as a file, is the tool's input:
//
//   - the file is the bare table, 1824 bytes: slot n starts at offset 76 * n;
//     there is no header, and anything past byte 1824 is not read;
//   - the target is 32-bit big-endian, and the table is 456 words stored most
//     significant byte first;
//   - a slot is path[64], then the words pathLen, mq and owner. The path is
//     stored as 16 words too, so each group of four characters stands in
//     reverse order in the file: bytes 64 63 62 61 00 67 66 65 are "abcdefg";
//   - a slot whose first path character is zero is empty.
//
// The listing gives one line per slot, and for an occupied slot the owner's
// process ID and name and the address of its message queue.
//
// Names of the target's types and tables are kept as the target spells them,
// double underscores included, so the two sources can be read side by side.

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

typedef std::uint32_t u32;
typedef std::int32_t s32;

struct VESKResource {
    char path[64]; // zero-terminated when shorter than 64 characters
    u32 pathLen;   // as the target recorded it; not shown
    u32 mq;        // a target address, never followed
    u32 owner;     // process ID, an index into __processes
};

const int kSlots = 24;

static_assert(CHAR_BIT == 8, "the dump is made of 8-bit bytes");
static_assert(sizeof(VESKResource) == 76, "a slot is 76 bytes, with no padding");
static_assert(offsetof(VESKResource, pathLen) == 64 && offsetof(VESKResource, mq) == 68 &&
                  offsetof(VESKResource, owner) == 72,
              "fields lie where the target puts them");

VESKResource __resources[kSlots];

static_assert(sizeof(__resources) == 1824, "the table is 24 slots of 76 bytes");

// The target's process table, by process ID: the IDs it names.
constexpr const char *__processes[] = {
    "tolmar", "quenby", "pav",  "rux",  "lom0", "lom1", "zeb",  "gilvan",
    "oks",    "yat",    "frib", "mudo", "yat",  "tazo", "brel", "calwick",
};

const u32 kProcesses = sizeof(__processes) / sizeof(__processes[0]);

// The longest name that an owner line can show: a process's, or "unknown".
constexpr std::size_t longestProcessName()
{
    std::size_t longest = sizeof "unknown" - 1;
    for (const char *name : __processes) {
        std::size_t n = 0;
        while (name[n] != '\0')
            n++;
        longest = n > longest ? n : longest;
    }
    return longest;
}

// The value of a word as the target stored it, most significant byte first.
u32 fromTarget(u32 word)
{
    unsigned char b[4];
    std::memcpy(b, &word, sizeof b);
    return static_cast<u32>(b[0]) << 24 | static_cast<u32>(b[1]) << 16 |
           static_cast<u32>(b[2]) << 8 | static_cast<u32>(b[3]);
}

// The target reads a path as words, so its characters come out of each
// stored word least significant byte first.
void reversePathWords(char *path)
{
    for (std::size_t i = 0; i < sizeof(VESKResource::path); i += 4) {
        unsigned char b[4];
        std::memcpy(b, path + i, sizeof b);
        path[i] = static_cast<char>(b[3]);
        path[i + 1] = static_cast<char>(b[2]);
        path[i + 2] = static_cast<char>(b[1]);
        path[i + 3] = static_cast<char>(b[0]);
    }
}

// Fills __resources from fp. Returns 0 when at least one whole slot was read,
// -1 when the file held less (after saying so), and -2 on a read error, with
// errno as the read left it.
int initResources(std::FILE *fp)
{
    // One request for 1824 one-byte items: the count then says exactly how
    // much arrived, and a partly read slot keeps its bytes.
    std::size_t got = std::fread(__resources, 1, sizeof __resources, fp);
    if (std::ferror(fp))
        return -2;
    if (got < sizeof(VESKResource)) {
        std::printf("Did not find any resources in the file\n");
        return -1;
    }
    for (VESKResource &r : __resources) {
        reversePathWords(r.path);
        r.pathLen = fromTarget(r.pathLen);
        r.mq = fromTarget(r.mq);
        r.owner = fromTarget(r.owner);
    }
    return 0;
}

// The owner word as the target's signed 32-bit ID, whatever the host's rules
// for converting out-of-range values.
s32 ownerId(u32 owner)
{
    if (owner <= INT32_MAX)
        return static_cast<s32>(owner);
    return -static_cast<s32>(~owner) - 1;
}

const char *processName(u32 owner)
{
    return owner < kProcesses ? __processes[owner] : "unknown";
}

// Whether a byte shows as itself on any terminal, printable ASCII.
bool printable(unsigned char c)
{
    return c >= 0x20 && c <= 0x7e;
}

// Writes the path, up to its first zero byte or its 64th character, into out
// so that it cannot drive a terminal: bytes outside printable ASCII become
// \xNN and a backslash becomes \\.
void showPath(char (&out)[sizeof(VESKResource::path) * 4 + 1], const char *path)
{
    static const char hex[] = "0123456789abcdef";
    char *o = out;
    for (std::size_t i = 0; i < sizeof(VESKResource::path) && path[i] != '\0'; i++) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (c == '\\') {
            *o++ = '\\';
            *o++ = '\\';
        } else if (printable(c)) {
            *o++ = static_cast<char>(c);
        } else {
            *o++ = '\\';
            *o++ = 'x';
            *o++ = hex[c >> 4];
            *o++ = hex[c & 0xf];
        }
    }
    *o = '\0';
}

void __veskGetResourceUsage(int i)
{
    const VESKResource &r = __resources[i];
    char shown[sizeof r.path * 4 + 1];
    showPath(shown, r.path);
    // An occupied slot's two lines go out in one call: a printf call costs
    // more than the formatting it does.
    if (r.path[0] == '\0')
        std::printf("Resource %d : (%s)\n", i, shown);
    else
        std::printf("Resource %d : (%s)\n"
                    "  owner: %" PRId32 " (%s), mq: 0x%" PRIx32 "\n",
                    i, shown, ownerId(r.owner), processName(r.owner), r.mq);
}

void __veskGetResourcesUsage()
{
    for (int i = 0; i < kSlots; i++)
        __veskGetResourceUsage(i);
    std::printf("\n");
}

// Prints a file's name for a message. A name of printable ASCII bytes alone
// is printed as it is; any other name could drive the terminal or split the
// line, so it is printed whole in the shell's $'...' quoting, which the user
// can paste back: such bytes as \xNN, a backslash as \\, a quote as \'.
void printName(const char *name)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(name);
    std::size_t n = 0;
    while (p[n] != '\0' && printable(p[n]))
        n++;
    if (p[n] == '\0') {
        std::printf("%s", name);
        return;
    }
    std::printf("$'");
    for (std::size_t i = 0; p[i] != '\0'; i++) {
        if (p[i] == '\\' || p[i] == '\'')
            std::printf("\\%c", p[i]);
        else if (printable(p[i]))
            std::printf("%c", p[i]);
        else
            std::printf("\\x%02x", static_cast<unsigned>(p[i]));
    }
    std::printf("'");
}

// Says that the file could not be opened (what is "open") or read.
void printFailure(const char *what, const char *name, int error)
{
    std::printf("Cannot %s ", what);
    printName(name);
    std::printf(": %s\n", std::strerror(error));
}

// Returns status, or 1 when the output could not be written: a report that did
// not reach its reader is a failure.
int finish(int status)
{
    if (std::fflush(stdout) == EOF || std::ferror(stdout)) {
        (void)std::fprintf(stderr, "dump_resources: write error: %s\n", std::strerror(errno));
        return 1;
    }
    return status;
}

} // namespace

int main(int argc, char **argv)
{
#ifdef _WIN32
    // The report is the same bytes on every host: no CR before each LF.
    // _fileno is negative for a stream with no handle, which _setmode refuses.
    if (_fileno(stdout) >= 0)
        (void)_setmode(_fileno(stdout), _O_BINARY);
    if (_fileno(stderr) >= 0)
        (void)_setmode(_fileno(stderr), _O_BINARY);
#endif
    // Room for the longest report, every path byte escaped, so that it
    // leaves in one write.
    static char out[8192];
    static_assert(sizeof out >
                      kSlots * (sizeof "Resource 23 : ()\n" + 4 * sizeof(VESKResource::path) +
                                sizeof "  owner: -2147483648 (), mq: 0xffffffff\n" +
                                longestProcessName()),
                  "the longest report fits the output buffer");
    (void)std::setvbuf(stdout, out, _IOFBF, sizeof out);

    if (argc <= 1) {
        std::printf("Usage: %s <file>\n", argc == 1 ? argv[0] : "dump_resources");
        std::printf("Total size for resource area= %u bytes\n",
                    static_cast<unsigned>(sizeof __resources));
        return finish(0);
    }

    std::FILE *fp = std::fopen(argv[1], "rb");
    if (fp == nullptr) {
        printFailure("open", argv[1], errno);
        return finish(1);
    }
    // Unbuffered, so that stdio reads no block past the table.
    (void)std::setvbuf(fp, nullptr, _IONBF, 0);

    int loaded = initResources(fp);
    if (loaded == -2) {
        printFailure("read", argv[1], errno);
        return finish(1);
    }
    if (loaded >= 0)
        __veskGetResourcesUsage();
    return finish(0);
}
