// AtomicFileTest.cpp - what k3's output files leave behind: targets of every
// kind (devices and FIFOs made here, never the system's own), writers that
// fail, are abandoned or killed, and the file size limit.
#include "AtomicFile.h"
#include "HostError.h"
#include "K3Spawn.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using k3host::AtomicFile;
using k3host::HostError;

namespace {

// A file that cannot be opened gives an empty string, so a missing output shows up as a failed
// text comparison and not as an exception. Opening follows links, and on a FIFO it would wait for
// a writer, which is why the tests read FIFOs with FifoReader.
std::string slurp(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Looks at one level only and includes dot files, so a hidden temporary is caught too. The set
// makes comparisons independent of the order in which the folder is read.
std::set<std::string> entries(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// Uses lstat, so a link answers 'l' whatever it points to; stat would report the target and hide a
// link that was replaced by a file. A missing name gives '-', and kinds outside the table, such as
// folders and sockets, give '?'.
char typeOf(const fs::path& p)
{
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0)
        return '-';
    return S_ISLNK(st.st_mode) ? 'l' : S_ISCHR(st.st_mode) ? 'c' : S_ISFIFO(st.st_mode) ? 'p' : S_ISREG(st.st_mode) ? 'f' : '?';
}

// A null device of the test's own (same numbers as the system's).
bool makeNullNode(const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0; }

// Writes as k3's writers do: opens the name it is given, truncating.
void writeByName(const AtomicFile& f, const std::string& text)
{
    const int fd = ::open(f.tempPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // A failed ASSERT leaves only this helper: the calling test is marked failed but runs on to
    // its next statement.
    ASSERT_GE(fd, 0) << f.tempPath() << ": " << std::strerror(errno);
    ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    ::close(fd);
}

// Reads a FIFO to its end on a thread. finish() also releases a reader
// whose writer never came, so a test that expects a refusal cannot hang.
class FifoReader {
public:
    explicit FifoReader(fs::path path) : m_path(std::move(path))
    {
        // Started in the body and not in the initialiser list, because m_data and m_done are
        // declared after m_thread and must exist before the thread uses them. The open blocks
        // until a writer arrives, so it cannot be done on the test's own thread.
        m_thread = std::thread([this] {
            const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
            char buf[65536];
            ssize_t n;
            while (fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0)
                m_data.append(buf, size_t(n));
            if (fd >= 0)
                ::close(fd);
            m_done = true;
        });
    }
    std::string finish()
    {
        while (!m_done) {
            // A non-blocking open for writing fails while nobody has the FIFO open for reading,
            // hence the retry. Once it succeeds the reader's open returns too, and closing this
            // end gives it end-of-file unless a real writer still holds the FIFO; in that case it
            // reads on until that writer closes.
            const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The join makes m_data readable without a lock. Call finish() once at most: a second call
        // would join a thread that is no longer joinable, which throws.
        m_thread.join();
        return m_data;
    }
    // Destroying a joinable std::thread ends the process, so a test that returns early through an
    // ASSERT still has to release and join the reader here.
    ~FifoReader()
    {
        if (m_thread.joinable())
            finish();
    }

private:
    fs::path m_path;
    std::thread m_thread;
    std::string m_data;
    std::atomic<bool> m_done{false};
};

// The length counts the extension: 255 with ".wav" gives 251 letters and 4 more bytes. The
// extension must not be longer than `bytes`, or the unsigned subtraction wraps.
std::string longName(size_t bytes, const std::string& ext) { return std::string(bytes - ext.size(), 'n') + ext; }

class TempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/k3-atomic-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        // The switch is set through a free function and outlasts the test that flips it, so it
        // goes back to true before the next test runs.
        k3host::setUnnamedTemporariesForTesting(true);
        fs::remove_all(dir);
    }
    fs::path dir;
};

// --- targets ------------------------------------------------------------------

struct TargetCase {
    const char* what;
    std::function<bool(const fs::path& dir)> setup; // false: cannot be made here, skip
    std::string out;        // what the writer is given, inside the folder
    char type;              // what `out` is afterwards: f regular, l link, c device, p FIFO
    std::string landsIn;    // where the text must be, or "" for a device
    std::string created;    // the entry the write adds, if any
};

// Found by GoogleTest through argument-dependent lookup; without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.what; }

// 255 bytes is the longest name common Linux file systems take, so a temporary named by adding
// even one character to the target's name could not be created. It stands before kTargets, which
// copies it during static initialisation.
const std::string kLong = longName(255, ".wav");

const TargetCase kTargets[] = {
    {"regular_file",
     [](const fs::path& d) {
         std::ofstream(d / "out.wav") << "old";
         return ::chmod((d / "out.wav").c_str(), 0640) == 0;
     },
     "out.wav", 'f', "out.wav", ""},
    {"missing_file", [](const fs::path&) { return true; }, "out.wav", 'f', "out.wav", "out.wav"},
    {"dangling_link",
     [](const fs::path& d) {
         fs::create_symlink("made.wav", d / "out.wav");
         return true;
     },
     "out.wav", 'l', "made.wav", "made.wav"},
    {"dangling_link_in_subfolder",
     [](const fs::path& d) {
         fs::create_directory(d / "sub");
         // A relative link is resolved from the folder that holds it, so the text must land in
         // made.wav beside "sub". Resolving it from the test folder would point one level too
         // high.
         fs::create_symlink("../made.wav", d / "sub" / "out.wav");
         return true;
     },
     "sub/out.wav", 'l', "made.wav", "made.wav"},
    {"link_to_regular_file",
     [](const fs::path& d) {
         std::ofstream(d / "real.wav") << "old";
         fs::create_symlink("real.wav", d / "out.wav");
         return true;
     },
     "out.wav", 'l', "real.wav", ""},
    {"device_node", [](const fs::path& d) { return makeNullNode(d / "null"); }, "null", 'c', "", ""},
    {"fifo", [](const fs::path& d) { return ::mkfifo((d / "fifo").c_str(), 0666) == 0; }, "fifo", 'p', "fifo", ""},
    {"long_name_replaced",
     [](const fs::path& d) {
         std::ofstream(d / kLong) << "old";
         return true;
     },
     kLong, 'f', kLong, ""},
    {"long_name_new", [](const fs::path&) { return true; }, kLong, 'f', kLong, kLong},
};

// Derives from WithParamInterface and not from TestWithParam, since TempDir already brings in
// ::testing::Test.
class Targets : public TempDir, public ::testing::WithParamInterface<std::tuple<TargetCase, bool>> {};

TEST_P(Targets, KeepTheirKindAndLeaveNoTemporary)
{
    const auto& [c, unnamed] = GetParam();
    k3host::setUnnamedTemporariesForTesting(unnamed);
    if (!c.setup(dir))
        GTEST_SKIP() << "cannot make the target here: " << std::strerror(errno);
    const fs::path out = dir / c.out;
    const std::string linkBefore = c.type == 'l' ? fs::read_symlink(out).string() : "";
    // Taken after setup and before the AtomicFile exists, so whatever the write adds or leaves
    // behind shows as a difference.
    std::set<std::string> expected = entries(dir);
    const std::string text = "new contents of " + std::string(c.what);

    // The reader has to be waiting before the FIFO is opened for writing, because that open blocks
    // until there is one. It is declared outside the block below so that it outlives the writer
    // and can collect the text afterwards.
    std::optional<FifoReader> reader;
    if (c.type == 'p')
        reader.emplace(out);
    {
        AtomicFile f(out.string(), "OUT");
        writeByName(f, text);
        // Unnamed until commit: nothing new shows in the folder meanwhile.
        if (unnamed && c.type != 'p') {
            EXPECT_EQ(entries(dir), expected);
        }
        f.commit();
    }

    if (!c.created.empty())
        expected.insert(c.created);
    EXPECT_EQ(entries(dir), expected);
    EXPECT_EQ(typeOf(out), c.type);
    if (c.type == 'l') {
        EXPECT_EQ(fs::read_symlink(out).string(), linkBefore);
    }
    // The reader is tried first although the FIFO case has a landsIn as well: slurp on a FIFO
    // would block with no writer left.
    if (reader) {
        EXPECT_EQ(reader->finish(), text);
    } else if (!c.landsIn.empty()) {
        EXPECT_EQ(slurp(dir / c.landsIn), text);
    }
    if (std::string(c.what) == "regular_file") {
        EXPECT_EQ(fs::status(out).permissions(), fs::perms(0640)); // the old file's mode is kept
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Targets, ::testing::Combine(::testing::ValuesIn(kTargets), ::testing::Bool()),
                         [](const auto& info) {
                             // Gives names such as regular_file_unnamed. GoogleTest accepts only
                             // letters, digits and underscores here and wants each name once, so
                             // every `what` in the table must keep to that.
                             return std::string(std::get<0>(info.param).what) +
                                    (std::get<1>(info.param) ? "_unnamed" : "_named");
                         });

class Roads : public TempDir, public ::testing::WithParamInterface<bool> {};

TEST_P(Roads, AnAbandonedWriteLeavesTheOldFileAlone)
{
    k3host::setUnnamedTemporariesForTesting(GetParam());
    std::ofstream(dir / "out.wav") << "old";
    const auto before = entries(dir);
    {
        // Goes out of scope without commit(), which is what abandons the write.
        AtomicFile f((dir / "out.wav").string(), "OUT");
        writeByName(f, "half a file");
    }
    EXPECT_EQ(slurp(dir / "out.wav"), "old");
    EXPECT_EQ(entries(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Both, Roads, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "unnamed" : "named"); });

TEST_F(TempDir, TargetsThatCannotBeWrittenAreRefusedByTheirGivenName)
{
    fs::create_directory(dir / "folder");
    // A link to itself, so resolving it fails with ELOOP.
    fs::create_symlink("loop", dir / "loop");
    // Making a block device needs privileges; without them the other cases still run and this one
    // is left out.
    const bool block = ::mknod((dir / "disk").c_str(), S_IFBLK | 0600, ::makedev(7, 0)) == 0;
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (dir / "sock").c_str());
    // Binding is what creates the socket's entry in the folder. The path must fit sun_path, which
    // the short folder name under /tmp allows.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    struct Refusal {
        std::string name, words;
    };
    std::vector<Refusal> cases = {
        {"folder", "it is a directory"},
        {"no/such/out.wav", std::strerror(ENOENT)},
        {"loop", std::strerror(ELOOP)},
        {"sock", "it is a socket"},
    };
    if (block)
        cases.push_back({"disk", "it is a block device"});
    const auto before = entries(dir);
    for (const Refusal& r : cases) {
        const std::string target = (dir / r.name).string();
        try {
            // The constructor alone has to refuse; nothing is written. ADD_FAILURE does not leave
            // the loop, so the remaining cases are still checked.
            AtomicFile f(target, "state file");
            ADD_FAILURE() << r.name << " was accepted";
        } catch (const HostError& e) {
            EXPECT_EQ(e.code(), k3host::kExitOutput) << r.name;
            EXPECT_EQ(std::string(e.what()), "cannot write state file '" + target + "': " + r.words);
        }
    }
    ::close(sock);
    EXPECT_EQ(entries(dir), before);
}

// --- killed writers and the size limit ----------------------------------------

TEST_F(TempDir, AWriterKilledMidwayLeavesNothingBehind)
{
    std::ofstream(dir / "out.wav") << "old";
    const auto before = entries(dir);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // SIGKILL runs no destructors, so nothing in the child can tidy up. The byte sent through
        // the pipe comes after the block is written, so the parent kills a writer that already has
        // data in its file.
        AtomicFile f((dir / "out.wav").string(), "OUT");
        const std::string block(1 << 20, 'x');
        (void)!::write(f.fd(), block.data(), block.size());
        (void)!::write(ready[1], "r", 1);
        ::pause();
        ::_exit(1);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // Shows that the child was still waiting in pause() when killed, and had not exited by itself.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(entries(dir), before);
    EXPECT_EQ(slurp(dir / "out.wav"), "old");
}

TEST_F(TempDir, AWritePastTheFileSizeLimitFailsWithEfbigInsteadOfKilling)
{
    // The limit is set in a child because a lowered hard limit cannot be raised again without
    // privileges and would bind the tests that follow.
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit limit{8192, 8192};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        AtomicFile f((dir / "out.wav").string(), "OUT");
        const std::string block(65536, 'x');
        const ssize_t n = ::write(f.fd(), block.data(), block.size());
        // The first write is cut short at 8192 of its 65536 bytes. This one starts at the limit
        // and fails with EFBIG, and the kernel also raises SIGXFSZ, whose default action ends the
        // process; reaching _exit shows that this action was not in force.
        const ssize_t more = ::write(f.fd(), block.data(), block.size());
        ::_exit(n == 8192 && more < 0 && errno == EFBIG ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// --- through k3 ---------------------------------------------------------------

using k3test::K3Run;

class K3Files : public TempDir {
protected:
    void SetUp() override
    {
        TempDir::SetUp();
        // The registry, the input and the captured output live in this subfolder, so entries(dir)
        // sees them as the single name "k3" and the tests can list exactly what a run leaves
        // beside it.
        fs::create_directory(dir / "k3");
        ::setenv("K3_REGISTRY", (dir / "k3" / "registry.sqlite3").c_str(), 1);
    }

    // The input: a stereo 16-bit WAV of `frames` frames.
    std::string input(sf_count_t frames)
    {
        const fs::path path = dir / "k3" / "in.wav";
        SF_INFO info{};
        info.channels = 2;
        info.samplerate = 48000;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
        std::vector<short> samples(size_t(frames) * 2);
        // Here `i` counts interleaved samples, two to a frame, whereas sf_writef_short below takes
        // a number of frames.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = short(9000 * std::sin(0.01 * double(i)));
        sf_writef_short(f, samples.data(), frames);
        sf_close(f);
        return path.string();
    }

    // Runs the built k3; stdout and stderr go to files in the test's k3
    // folder, and `fileSizeLimit` (bytes, 0: none) applies to it.
    K3Run k3(const std::vector<std::string>& args, rlim_t fileSizeLimit = 0)
    {
        k3test::K3Stdio io;
        io.out = dir / "k3" / "stdout.txt";
        io.err = dir / "k3" / "stderr.txt";
        return k3test::finishK3(k3test::startK3(K3_BINARY, args, io, [fileSizeLimit] {
            if (fileSizeLimit) {
                const rlimit limit{fileSizeLimit, fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
        }));
    }
};

TEST_F(K3Files, ADeviceNodeOutStaysADeviceWhileStateAndGraphFollowTheirNames)
{
    if (!makeNullNode(dir / "null"))
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    fs::create_symlink("made.state", dir / "link.state");
    // Five bytes short of the 255-byte limit, so a temporary name that adds more than five to it
    // would not fit.
    const std::string graph = longName(250, ".png");
    std::ofstream(dir / graph) << "old";
    const std::string in = input(4800);

    const K3Run r = k3({"process", in, (dir / "null").string(), "--save-state", (dir / "link.state").string(),
                        "--graph", (dir / graph).string()});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_FALSE(r.out.empty()); // the report still comes
    EXPECT_EQ(typeOf(dir / "null"), 'c');
    EXPECT_EQ(typeOf(dir / "link.state"), 'l');
    EXPECT_GT(fs::file_size(dir / "made.state"), 0u);
    // A PNG file starts with one non-text byte followed by the letters PNG, hence the offset of 1.
    EXPECT_EQ(slurp(dir / graph).substr(1, 3), "PNG");
    EXPECT_EQ(entries(dir), (std::set<std::string>{"k3", "null", "link.state", "made.state", graph}));
}

TEST_F(K3Files, AFifoOutStreamsAuAndRefusesWavInOneLine)
{
    const std::string in = input(4800);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
    // The link gives the FIFO a name ending in .au, so the same pipe can be written as AU through
    // the link and as WAV under its bare name. An AU header may leave the data size unknown, while
    // a WAV header carries sizes that are known only at the end.
    fs::create_symlink("fifo", dir / "fifo.au");

    FifoReader au(dir / "fifo.au");
    const K3Run streamed = k3({"process", in, (dir / "fifo.au").string(), "--quiet"});
    const std::string bytes = au.finish();
    ASSERT_EQ(streamed.exit, 0) << streamed.err;
    // Saved to a regular file first so that libsndfile can open it by name and seek in it.
    std::ofstream(dir / "k3" / "got.au", std::ios::binary) << bytes;
    SF_INFO info{};
    SNDFILE* got = sf_open((dir / "k3" / "got.au").c_str(), SFM_READ, &info);
    ASSERT_NE(got, nullptr) << sf_strerror(nullptr);
    sf_close(got);
    EXPECT_EQ((info.format & SF_FORMAT_TYPEMASK), SF_FORMAT_AU);
    EXPECT_EQ(info.frames, 4800);

    FifoReader wav(dir / "fifo");
    const K3Run refused = k3({"process", in, (dir / "fifo").string(), "--quiet"});
    // The text is of no interest here; the call releases the reader, which may still be waiting
    // for a writer.
    wav.finish();
    EXPECT_EQ(refused.exit, 4);
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(refused.err.rfind("k3: error: cannot write OUT", 0), 0u) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_EQ(typeOf(dir / "fifo"), 'p');
    EXPECT_EQ(typeOf(dir / "fifo.au"), 'l');
}

TEST_F(K3Files, OutPastTheFileSizeLimitIsAnErrorAndLeavesTheOldOut)
{
    // Run without a limit, so that the registry's files exist and can be measured below.
    ASSERT_EQ(k3({"register"}).exit, 0);
    // The limit binds every file k3 writes: room for the registry's own,
    // none for the output.
    uintmax_t largest = 0;
    for (const auto& e : fs::directory_iterator(dir / "k3"))
        largest = std::max(largest, e.file_size());
    const rlim_t limit = rlim_t(largest) + (1u << 20);
    // The output passes the limit by about 48000 * 8 = 384000 bytes. With a limit of 1048576, for
    // example, it is 179072 frames, or 1432576 bytes. The 16-bit input takes half as much a frame
    // and is written by the test process, which has no such limit.
    const std::string in = input(sf_count_t(limit / 8 + 48000)); // float output: 8 bytes a frame
    std::ofstream(dir / "out.wav") << "old";

    const K3Run r = k3({"process", in, (dir / "out.wav").string(), "--format", "float", "--quiet"}, limit);
    EXPECT_EQ(r.exit, 4) << r.err;
    EXPECT_EQ(r.err.rfind("k3: error: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(std::strerror(EFBIG)), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(slurp(dir / "out.wav"), "old");
    // The exact list shows that the failed run left no partial file beside the old one.
    EXPECT_EQ(entries(dir), (std::set<std::string>{"k3", "out.wav"}));
}

} // namespace
