// Black-box tests of dump_resources.
//
//   dump_resources_test [gtest options] [LAUNCHER...] TOOL
//   dump_resources_test --write-fixtures DIR
//
// Every test runs TOOL (through LAUNCHER, e.g. an emulator, when given) on
// dumps built here the way the target stores its table, and checks stdout,
// stderr and the exit status together. A TOOL named *.exe is a Windows
// program, run under wine: the few rows where Windows answers otherwise say so.
// A TOOL named *.js is the WebAssembly build, run under node.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> g_launcher; // words before the tool, may be empty
std::string g_tool;                  // the tool's binary
std::string g_suffix;                // the host's program suffix: "" or ".exe"
bool onWindows()
{
    return g_suffix == ".exe";
}
bool onNode()
{
    return g_suffix == ".js";
}

// ---- Building dumps ---------------------------------------------------------

struct Slot {
    std::string path; // up to 64 bytes; zero-padded when shorter
    std::uint32_t mq = 0;
    std::uint32_t owner = 0;
    std::uint32_t pathLen = 0;
};

void putWord(std::string &out, std::uint32_t w)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((w >> shift) & 0xff);
}

// One slot as the target stores it: 16 path words, then pathLen, mq and owner,
// every word big-endian, so each group of four path characters is reversed.
std::string encode(const Slot &s)
{
    std::string path = s.path.substr(0, 64);
    path.resize(64, '\0');
    std::string out;
    for (std::size_t g = 0; g < 64; g += 4)
        for (std::size_t j = 0; j < 4; j++)
            out += path[g + 3 - j];
    putWord(out, s.pathLen);
    putWord(out, s.mq);
    putWord(out, s.owner);
    return out;
}

// A table of 24 slots, all empty but those given by index.
std::string table(const std::vector<std::pair<int, Slot>> &occupied)
{
    std::string out(std::size_t{24} * 76, '\0');
    for (const auto &[i, slot] : occupied)
        out.replace(static_cast<std::size_t>(i) * 76, 76, encode(slot));
    return out;
}

std::string repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

// The target's process names, by ID, as its firmware defines them.
const char *const kNames[] = {"tolmar", "quenby", "pav",  "rux",    "lom0", "lom1",
                              "zeb",    "gilvan", "oks",  "yat",    "frib", "mudo",
                              "yat",    "tazo",   "brel", "calwick"};

// The line of an occupied slot below its head: the owner as a signed 32-bit
// ID, its name ("unknown" outside the table), and the queue in lowercase hex.
std::string ownerLine(std::uint32_t owner, std::uint32_t mq)
{
    long long id = owner < 0x80000000u ? owner : static_cast<long long>(owner) - 0x100000000LL;
    char hex[16];
    (void)std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(mq));
    return "  owner: " + std::to_string(id) + " (" +
           (owner < std::size(kNames) ? kNames[owner] : "unknown") + "), mq: " + hex + "\n";
}

// An occupied slot's text after "Resource N : ": its path, as the report
// shows it, and its owner's line.
std::string occupied(const std::string &shownPath, std::uint32_t owner, std::uint32_t mq)
{
    return "(" + shownPath + ")\n" + ownerLine(owner, mq);
}

// The report expected for a table: the slots given by index show the given
// text after "Resource N : ", all others "()".
std::string listing(const std::vector<std::pair<int, std::string>> &shown)
{
    std::string out;
    for (int i = 0; i < 24; i++) {
        std::string text = "()\n";
        for (const auto &[j, s] : shown)
            if (j == i)
                text = s;
        out += "Resource " + std::to_string(i) + " : " + text;
    }
    return out + "\n";
}

const std::string kUsage = "Usage: {tool} <file>\nTotal size for resource area= 1824 bytes\n";
const std::string kNoResources = "Did not find any resources in the file\n";

// ---- Running the tool -------------------------------------------------------

enum class Sink { Pipe, DevFull, Closed };

struct Result {
    std::string out, err;
    int status = -1; // exit status, or 128 + signal
};

// Runs program (the tool unless given) with args. stdin is the descriptor
// given, or /dev/null. A run that takes longer than the limit is killed and
// reported as a hang.
Result run(const std::vector<std::string> &args, Sink sink = Sink::Pipe,
           const std::string &program = g_tool, int input = -1)
{
    std::vector<std::string> words = g_launcher;
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv(words.size() + 1, nullptr);
    std::transform(words.begin(), words.end(), argv.begin(),
                   [](std::string &w) { return w.data(); });

    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(input >= 0 ? input : open("/dev/null", O_RDONLY), 0);
        if (sink == Sink::Pipe)
            dup2(out[1], 1);
        else if (sink == Sink::DevFull)
            dup2(open("/dev/full", O_WRONLY), 1);
        else
            close(1);
        dup2(err[1], 2);
        for (int fd = 3; fd < 64; fd++)
            close(fd);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);

    Result r;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *dest[2] = {&r.out, &r.err};
    int open_fds = 2;
    while (open_fds > 0) {
        // A bound for a hang, not a time the tool should take: generous
        // enough for an emulator or valgrind on a busy, small machine.
        int n = poll(fds, 2, 120000);
        if (n <= 0) {
            kill(pid, SIGKILL);
            ADD_FAILURE() << "the tool hung";
            break;
        }
        for (int k = 0; k < 2; k++) {
            if (fds[k].fd < 0 || fds[k].revents == 0)
                continue;
            char buf[4096];
            ssize_t got = read(fds[k].fd, buf, sizeof buf);
            if (got > 0) {
                dest[k]->append(buf, static_cast<std::size_t>(got));
            } else {
                close(fds[k].fd);
                fds[k].fd = -1;
                open_fds--;
            }
        }
    }
    for (const pollfd &p : fds)
        if (p.fd >= 0)
            close(p.fd);
    int ws = 0;
    waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return r;
}

// A fresh directory per test, removed afterwards.
class Scratch : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string templ = (fs::temp_directory_path() / "dump_resources_test.XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string file(const std::string &name, const std::string &bytes)
    {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path dir;
};

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void replaceAll(std::string &s, const std::string &from, const std::string &to)
{
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// Writes bytes into the FIFO at path in four pieces, with pauses between
// them. Gives up when no reader opens the FIFO within a minute: the tool
// may start slowly under an emulator on a busy machine.
void feedInPieces(const std::string &path, const std::string &bytes)
{
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 6000; tries++) {
        fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd < 0)
        return;
    fcntl(fd, F_SETFL, 0);
    std::size_t piece = (bytes.size() + 3) / 4;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        if (at > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::size_t n = std::min(piece, bytes.size() - at);
        if (write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n))
            break;
    }
    close(fd);
}

// ---- The table of cases -----------------------------------------------------
//
// In args, out and err, {dump} stands for the row's bytes, given as a source
// says; {dir} for a directory, {missing} for a path that does not exist,
// {dangling} for a symlink to it, and {tool} for the program's name as the
// host passes it. A row whose program is {renamed} runs the tool through a
// link of another name.

enum class Source {
    File,
    Fifo,   // a FIFO fed in four pieces with pauses
    Sparse, // the bytes, then a hole up to 16 GiB
    Stdin,  // a pipe on stdin that holds the bytes, {dump} being /dev/stdin;
            // whatever follows the table must still be in it afterwards
};

// A row of the table: the fields that it does not name keep these values.
struct Case {
    const char *name;
    std::vector<std::string> args = {};
    std::string dump = "";
    std::string out;
    int status;
    std::string err = "";
    Sink sink = Sink::Pipe;
    std::string program = "";
    Source source = Source::File;
    std::string outOnWindows = ""; // when not empty, out on a Windows host
};

std::string bytes(std::initializer_list<unsigned char> list)
{
    return std::string(list.begin(), list.end());
}

const Slot kAbc = {"abcdefg", 0xabc, 9, 7};

// A table, then a 25th slot and more: none of it past byte 1824 may show.
const std::string kLongDump =
    table({{23, {"last", 0x1, 2}}}) + encode({"slot24", 0x2, 3}) + "trailing garbage";
const std::string kLongListing = listing({{23, occupied("last", 2, 0x1)}});

const Case kCases[] = {
    // Command line.
    {.name = "NoArgumentPrintsUsage", .out = kUsage, .status = 0},
    {.name = "UsageShowsTheInvokedName", .out = kUsage, .status = 0, .program = "{renamed}"},
    {.name = "ExtraArgumentsAreIgnored",
     .args = {"{dump}", "{missing}", "--help"},
     .dump = table({{1, kAbc}}),
     .out = listing({{1, occupied("abcdefg", 9, 0xabc)}}),
     .status = 0},

    // Size of the dump.
    {.name = "EmptyFile", .args = {"{dump}"}, .out = kNoResources, .status = 0},
    {.name = "OneByteShortOfASlot",
     .args = {"{dump}"},
     .dump = table({{0, kAbc}}).substr(0, 75),
     .out = kNoResources,
     .status = 0},
    {.name = "ExactlyOneSlot",
     .args = {"{dump}"},
     .dump = table({{0, kAbc}}).substr(0, 76),
     .out = listing({{0, occupied("abcdefg", 9, 0xabc)}}),
     .status = 0},
    // Slot 1 gets its first 24 bytes, six path words; the rest stays zero.
    {.name = "PartialSlotKeepsItsBytes",
     .args = {"{dump}"},
     .dump = table({{0, kAbc}, {1, {"/dev/partial/slot/cut/here/x", 0xfeed, 3}}}).substr(0, 100),
     .out = listing(
         {{0, occupied("abcdefg", 9, 0xabc)}, {1, occupied("/dev/partial/slot/cut/he", 0, 0x0)}}),
     .status = 0},
    {.name = "BytesPastTheTableAreNotRead",
     .args = {"{dump}"},
     .dump = kLongDump,
     .out = kLongListing,
     .status = 0},
    // A buffered stream would take a whole block from the pipe.
    {.name = "BytesPastTheTableStayInAPipe",
     .args = {"{dump}"},
     .dump = kLongDump,
     .out = kLongListing,
     .status = 0,
     .source = Source::Stdin},
    {.name = "AllZeroTable",
     .args = {"{dump}"},
     .dump = table({}),
     .out = listing({}),
     .status = 0},

    // Decoding words.
    {.name = "PathCharactersComeOutOfEachWordReversed",
     .args = {"{dump}"},
     .dump = bytes({0x64, 0x63, 0x62, 0x61, 0x00, 0x67, 0x66, 0x65}) + std::string(1816, '\0'),
     .out = listing({{0, occupied("abcdefg", 0, 0x0)}}),
     .status = 0},
    {.name = "IntegersAreBigEndian",
     .args = {"{dump}"},
     .dump = table(
         {{0, {"twelve", 0xabc, 12}}, {1, {"swapped", 0xbc0a0000, 0x0c000000}}, {23, {"z", 0, 2}}}),
     .out = listing({{0, occupied("twelve", 12, 0xabc)},
                     {1, occupied("swapped", 201326592, 0xbc0a0000)},
                     {23, occupied("z", 2, 0x0)}}),
     .status = 0},

    // Owner and queue.
    {.name = "OwnersNameTheirProcess",
     .args = {"{dump}"},
     .dump = table({{0, {"a", 1, 0}}, {1, {"b", 1, 9}}, {2, {"c", 1, 12}}, {3, {"d", 1, 15}}}),
     .out = listing({{0, occupied("a", 0, 0x1)},
                     {1, occupied("b", 9, 0x1)},
                     {2, occupied("c", 12, 0x1)},
                     {3, occupied("d", 15, 0x1)}}),
     .status = 0},
    {.name = "OwnerOutsideTheTableIsUnknown",
     .args = {"{dump}"},
     .dump = table({{0, {"a", 0, 16}},
                    {1, {"b", 0, 0xffffffff}},
                    {2, {"c", 0, 0x80000000}},
                    {3, {"d", 0, 0x7fffffff}}}),
     .out = listing({{0, occupied("a", 16, 0x0)},
                     {1, occupied("b", 0xffffffff, 0x0)},
                     {2, occupied("c", 0x80000000, 0x0)},
                     {3, occupied("d", 2147483647, 0x0)}}),
     .status = 0},
    {.name = "QueueAddressIsLowercaseHex",
     .args = {"{dump}"},
     .dump = table({{0, {"a", 0, 1}},
                    {1, {"b", 0xffffffff, 1}},
                    {2, {"c", 0x80000000, 1}},
                    {3, {"d", 0x2000ABCD, 1}}}),
     .out = listing({{0, occupied("a", 1, 0x0)},
                     {1, occupied("b", 1, 0xffffffff)},
                     {2, occupied("c", 1, 0x80000000)},
                     {3, occupied("d", 1, 0x2000abcd)}}),
     .status = 0},

    // Paths.
    {.name = "EmptySlotIgnoresItsOtherFields",
     .args = {"{dump}"},
     .dump = table({{4, {std::string("\0stale", 6), 0x20001000, 3, 5}}}),
     .out = listing({}),
     .status = 0},
    {.name = "PathOf63Characters",
     .args = {"{dump}"},
     .dump = table({{0, {repeat("abc", 21), 0, 4}}}),
     .out = listing({{0, "(" + repeat("abc", 21) + ")\n" + ownerLine(4, 0x0)}}),
     .status = 0},
    // pathLen spells AAAA: a reader that runs past the field shows it.
    {.name = "PathOf64CharactersStopsAtTheField",
     .args = {"{dump}"},
     .dump = table({{0, {repeat("0123456789abcdef", 4), 0x42424242, 5, 0x41414141}}}),
     .out = listing({{0, "(" + repeat("0123456789abcdef", 4) + ")\n" + ownerLine(5, 0x42424242)}}),
     .status = 0},
    // 0x1f and 0x7f lie just outside the printable range, 0x20 and 0x7e
    // just inside.
    {.name = "UnprintableBytesAreEscaped",
     .args = {"{dump}"},
     .dump = table({{0, {"\x1b[31mred\\\x7f\x80\xff\t\n", 0, 6}},
                    {1, {"\x01lead", 0, 7}},
                    {2, {"<\x1f| |~|\x7f>", 0, 8}}}),
     .out = listing({{0, occupied("\\x1b[31mred\\\\\\x7f\\x80\\xff\\x09\\x0a", 6, 0x0)},
                     {1, occupied("\\x01lead", 7, 0x0)},
                     {2, occupied("<\\x1f| |~|\\x7f>", 8, 0x0)}}),
     .status = 0},

    // Failures.
    {.name = "CannotOpen",
     .args = {"{missing}"},
     .out = "Cannot open {missing}: No such file or directory\n",
     .status = 1},
    // Windows refuses to open a directory at all.
    {.name = "ReadErrorIsNotAShortFile",
     .args = {"{dir}"},
     .out = "Cannot read {dir}: Is a directory\n",
     .status = 1,
     .outOnWindows = "Cannot open {dir}: Permission denied\n"},
    {.name = "OutputToAFullDisk",
     .args = {"{dump}"},
     .dump = table({{1, kAbc}}),
     .out = "",
     .status = 1,
     .err = "dump_resources: write error: No space left on device\n",
     .sink = Sink::DevFull},
    // With stdout closed the dump is opened as descriptor 1: the report
    // must fail to go there, and the dump must stay as it was.
    {.name = "OutputClosed",
     .args = {"{dump}"},
     .dump = table({{1, kAbc}}),
     .out = "",
     .status = 1,
     .err = "dump_resources: write error: Bad file descriptor\n",
     .sink = Sink::Closed},
    {.name = "DanglingSymlink",
     .args = {"{dangling}"},
     .out = "Cannot open {dangling}: No such file or directory\n",
     .status = 1},
    {.name = "EmptyPathArgument",
     .args = {""},
     .out = "Cannot open : No such file or directory\n",
     .status = 1},
    // A name may come from anywhere, a listing or an archive: one that could
    // drive the terminal or split the line is quoted whole, as the shell
    // would take it back; any other stays as it is. Windows refuses such a
    // name outright.
    {.name = "NameWithControlBytesIsQuoted",
     .args = {"{dir}/miss\x1b]0;pwned\x07\nx"},
     .out = "Cannot open $'{dir}/miss\\x1b]0;pwned\\x07\\x0ax': No such file or directory\n",
     .status = 1,
     .outOnWindows = "Cannot open $'{dir}/miss\\x1b]0;pwned\\x07\\x0ax': Invalid argument\n"},
    {.name = "QuotedNameEscapesQuoteAndBackslash",
     .args = {"{dir}/\x01it's\\"},
     .out = "Cannot open $'{dir}/\\x01it\\'s\\\\': No such file or directory\n",
     .status = 1,
     .outOnWindows = "Cannot open $'{dir}/\\x01it\\'s\\\\': Invalid argument\n"},
    {.name = "PrintableNameIsShownAsItIs",
     .args = {"{dir}/it's a \\ $name"},
     .out = "Cannot open {dir}/it's a \\ $name: No such file or directory\n",
     .status = 1},

    // Special files.
    {.name = "DevZeroIsAnEmptyTable", .args = {"/dev/zero"}, .out = listing({}), .status = 0},
    {.name = "FifoDeliveringInPieces",
     .args = {"{dump}"},
     .dump = table({{0, kAbc}, {23, {"end", 0x20001000, 15}}}),
     .out = listing({{0, occupied("abcdefg", 9, 0xabc)}, {23, occupied("end", 15, 0x20001000)}}),
     .status = 0,
     .source = Source::Fifo},
    {.name = "SparseFileOf16GiB",
     .args = {"{dump}"},
     .dump = table({{0, kAbc}}),
     .out = listing({{0, occupied("abcdefg", 9, 0xabc)}}),
     .status = 0,
     .source = Source::Sparse},
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class Row : public Scratch, public ::testing::WithParamInterface<Case> {};

// The name a program at path gets as argv[0]: wine passes the absolute
// DOS path on its drive Z:, which is the Unix root.
std::string nameOnHost(const std::string &path)
{
    if (!onWindows())
        return path;
    std::string name = "Z:" + fs::absolute(path).string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

TEST_P(Row, Output)
{
    const Case &c = GetParam();
    if (c.source == Source::Fifo && onWindows())
        GTEST_SKIP() << "Windows has no FIFOs";
    // wine's server opens files, so /dev/stdin would be the server's stdin.
    if (c.source == Source::Stdin && onWindows())
        GTEST_SKIP() << "Windows has no path that names a pipe";
    if (c.sink == Sink::Closed && onNode())
        GTEST_SKIP() << "node opens /dev/null on a closed stdout before the tool starts";
    std::string program = g_tool;
    if (c.program == "{renamed}") {
        program = (dir / ("vesk-dump" + g_suffix)).string();
        fs::create_symlink(fs::absolute(g_tool), program);
    }
    std::string dump = (dir / "dump").string();
    std::thread feeder;
    int pipeIn[2] = {-1, -1};
    if (c.source == Source::Stdin) {
        ASSERT_EQ(pipe(pipeIn), 0);
        ASSERT_EQ(write(pipeIn[1], c.dump.data(), c.dump.size()),
                  static_cast<ssize_t>(c.dump.size()));
        close(pipeIn[1]);
        dump = "/dev/stdin";
    } else if (c.source == Source::Fifo) {
        ASSERT_EQ(mkfifo(dump.c_str(), 0600), 0);
        feeder = std::thread(feedInPieces, dump, c.dump);
    } else {
        file("dump", c.dump);
        if (c.source == Source::Sparse) {
            ASSERT_EQ(truncate(dump.c_str(), off_t{16} << 30), 0) << std::strerror(errno);
        }
    }
    fs::create_symlink(dir / "missing", dir / "dangling");
    std::vector<std::pair<std::string, std::string>> subst = {
        {"{dump}", dump},
        {"{dir}", dir.string()},
        {"{missing}", (dir / "missing").string()},
        {"{dangling}", (dir / "dangling").string()},
        {"{tool}", nameOnHost(program)},
    };
    std::vector<std::string> args = c.args;
    std::string out = onWindows() && !c.outOnWindows.empty() ? c.outOnWindows : c.out;
    std::string err = c.err;
    for (const auto &[from, to] : subst) {
        for (std::string &a : args)
            replaceAll(a, from, to);
        replaceAll(out, from, to);
        replaceAll(err, from, to);
    }
    Result r = run(args, c.sink, program, pipeIn[0]);
    if (feeder.joinable())
        feeder.join();
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, c.status);
    if (c.source == Source::File) {
        EXPECT_EQ(slurp(dump), c.dump) << "the tool changed the dump";
    }
    if (c.source == Source::Stdin) {
        std::string left;
        char buf[4096];
        for (ssize_t got; (got = read(pipeIn[0], buf, sizeof buf)) > 0;)
            left.append(buf, static_cast<std::size_t>(got));
        close(pipeIn[0]);
        EXPECT_EQ(left, c.dump.substr(std::min(c.dump.size(), std::size_t{1824})))
            << "the tool read past the table";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Row, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return info.param.name;
                         });

// ---- The bundled sample -----------------------------------------------------

TEST(Sample, MatchesItsReport)
{
    std::string expected = slurp("examples/sample.txt");
    ASSERT_FALSE(expected.empty()) << "examples/sample.txt is missing";
    Result r = run({"examples/sample.dump"});
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// ---- Random dumps against a model ------------------------------------------
//
// The model reads the dump with the inverse of the builder above and renders
// the report from what it finds, written without reference to the tool.

std::uint32_t wordAt(const std::string &b, std::size_t at)
{
    std::uint32_t w = 0;
    for (std::size_t i = 0; i < 4; i++)
        w = w << 8 | static_cast<unsigned char>(b[at + i]);
    return w;
}

// The slot stored in 76 bytes; its path stops at the first zero.
Slot decode(const std::string &b)
{
    Slot s;
    for (std::size_t k = 0; k < 64; k++) {
        char c = b[4 * (k / 4) + 3 - k % 4];
        if (c == '\0')
            break;
        s.path += c;
    }
    s.pathLen = wordAt(b, 64);
    s.mq = wordAt(b, 68);
    s.owner = wordAt(b, 72);
    return s;
}

std::string modelReport(const std::string &dump)
{
    if (dump.size() < 76)
        return kNoResources;
    std::string t = dump.substr(0, 1824);
    t.resize(1824, '\0');
    std::string out;
    for (std::size_t i = 0; i < 24; i++) {
        Slot s = decode(t.substr(76 * i, 76));
        out += "Resource " + std::to_string(i) + " : (";
        for (char ch : s.path) {
            unsigned char c = static_cast<unsigned char>(ch);
            char hex[8];
            (void)std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += c == '\\'              ? "\\\\"
                   : c >= ' ' && c <= '~' ? std::string(1, static_cast<char>(c))
                                          : hex;
        }
        out += ")\n";
        if (!s.path.empty())
            out += ownerLine(s.owner, s.mq);
    }
    return out + "\n";
}

void expectPrintable(const std::string &out)
{
    auto bad = std::find_if(out.begin(), out.end(),
                            [](char c) { return c != '\n' && (c < ' ' || c > '~'); });
    if (bad != out.end())
        ADD_FAILURE() << "output byte 0x" << std::hex << (*bad & 0xff) << " is not printable";
}

// Runs the tool on the file at path, which holds dump, and checks its report
// against the model's, printable throughout.
void expectAsModelled(const std::string &path, const std::string &dump)
{
    Result r = run({path});
    EXPECT_EQ(r.out, modelReport(dump));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    expectPrintable(r.out);
}

using Rng = std::mt19937;

std::uint32_t pick(Rng &rng, std::uint32_t lo, std::uint32_t hi)
{
    return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng);
}

std::string randomBytes(Rng &rng, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; i++)
        out += static_cast<char>(pick(rng, 0, 255));
    return out;
}

Slot randomSlot(Rng &rng)
{
    Slot s;
    std::uint32_t len = pick(rng, 0, 64); // 64: no terminator
    for (std::uint32_t i = 0; i < len; i++)
        s.path += static_cast<char>(pick(rng, 0, 9) < 7 ? pick(rng, ' ', '~') : pick(rng, 0, 255));
    if (pick(rng, 0, 9) == 0 && !s.path.empty())
        s.path[0] = '\0'; // a freed slot with stale bytes
    switch (pick(rng, 0, 3)) {
    case 0: s.owner = pick(rng, 0, std::size(kNames) - 1); break;
    case 1: s.owner = pick(rng, std::size(kNames), 255); break;
    case 2: s.owner = 0x80000000u | pick(rng, 0, 0x7fffffff); break;
    default: s.owner = pick(rng, 0, 0xffffffff); break;
    }
    s.mq = pick(rng, 0, 3) == 0 ? 0 : pick(rng, 0, 0xffffffff);
    s.pathLen = pick(rng, 0, 0xffffffff);
    return s;
}

// A table of random slots, cut short or followed by more bytes.
std::string randomDump(Rng &rng)
{
    std::vector<std::pair<int, Slot>> slots;
    for (int i = 0; i < 24; i++)
        if (pick(rng, 0, 9) < 6)
            slots.push_back({i, randomSlot(rng)});
    std::string dump = table(slots) + randomBytes(rng, pick(rng, 1, 400));
    switch (pick(rng, 0, 3)) {
    case 0: dump.resize(pick(rng, 0, 75)); break;
    case 1: dump.resize(pick(rng, 76, 1823)); break;
    case 2: dump.resize(1824); break;
    default: break;
    }
    return dump;
}

const std::uint32_t kSeed = 20261218;

class RandomDumps : public Scratch, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(RandomDumps, MatchTheModel)
{
    std::uint32_t seed = kSeed + GetParam();
    if (const char *env = std::getenv("DUMP_RESOURCES_SEED"))
        seed = static_cast<std::uint32_t>(std::strtoul(env, nullptr, 0)) + GetParam();
    Rng rng(seed);
    for (int n = 0; n < 100; n++) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", dump " + std::to_string(n));
        std::string dump = randomDump(rng);
        expectAsModelled(file("dump", dump), dump);
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomDumps, ::testing::Range(0u, 4u));

class RandomBytes : public Scratch, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(RandomBytes, GiveAReport)
{
    Rng rng(kSeed + static_cast<std::uint32_t>(GetParam()));
    std::string dump = randomBytes(rng, GetParam());
    expectAsModelled(file("dump", dump), dump);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RandomBytes, ::testing::Values(76, 1000, 1824, 4000));

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // --write-fixtures DIR: write the table's dumps as files, to seed a fuzzer.
    if (argc == 3 && std::strcmp(argv[1], "--write-fixtures") == 0) {
        for (const Case &c : kCases)
            if (!c.dump.empty())
                std::ofstream(fs::path(argv[2]) / c.name, std::ios::binary) << c.dump;
        return 0;
    }
    for (int i = 1; i < argc; i++)
        g_launcher.push_back(argv[i]);
    if (!g_launcher.empty()) {
        g_tool = g_launcher.back();
        g_launcher.pop_back();
        g_suffix = fs::path(g_tool).extension().string();
    } else if (!GTEST_FLAG_GET(list_tests)) {
        (void)std::fprintf(stderr, "usage: %s [gtest options] [LAUNCHER...] TOOL\n", argv[0]);
        return 2;
    }
    return RUN_ALL_TESTS();
}
