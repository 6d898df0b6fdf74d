// AtomicFile.cpp
#include "AtomicFile.h"

#include "HostError.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace k3host {

namespace {

// Temporary names the signal handler may remove. A fixed table of plain
// char arrays: the handler may touch nothing that allocates or locks.
constexpr size_t kMaxTemps = 8;
constexpr size_t kMaxPath = 4096;
char g_temps[kMaxTemps][kMaxPath];
std::atomic<bool> g_tempUsed[kMaxTemps];

std::atomic<bool> g_lineOpen{false};
std::atomic<bool> g_unnamedAllowed{true};

// Hops through symbolic links before giving up, as the kernel's own limit.
constexpr int kMaxLinkHops = 40;
// What the named temporary adds to the target's name: "." and ".k3tmp-XXXXXX".
constexpr size_t kTempExtra = 1 + 7 + 6;

void trackTemp(const std::string& path)
{
    if (path.size() >= kMaxPath)
        return;
    for (size_t i = 0; i < kMaxTemps; ++i) {
        bool expected = false;
        if (g_tempUsed[i].compare_exchange_strong(expected, true)) {
            std::memcpy(g_temps[i], path.c_str(), path.size() + 1);
            return;
        }
    }
}

void untrackTemp(const std::string& path)
{
    for (size_t i = 0; i < kMaxTemps; ++i)
        if (g_tempUsed[i].load() && path == g_temps[i])
            g_tempUsed[i].store(false);
}

extern "C" void onInterrupt(int sig)
{
    if (g_lineOpen.load())
        (void)!::write(STDERR_FILENO, "\n", 1);
    for (size_t i = 0; i < kMaxTemps; ++i)
        if (g_tempUsed[i].load())
            ::unlink(g_temps[i]);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string baseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name a write through `path` lands on: `path` itself, or where its
// chain of symbolic links ends, which need not exist yet. False with errno
// set when a link cannot be read or the chain loops.
bool followLinks(const std::string& path, std::string& out)
{
    std::string p = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = p;
            return true;
        }
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
        if (n < 0)
            return false;
        if (size_t(n) >= sizeof buf) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string link(buf, size_t(n));
        p = link.front() == '/' ? link : directoryOf(p) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

// "." + base + ".k3tmp-" + suffix, with base shortened (at a character
// boundary) so that the whole stays a valid file name however long the
// target's name is.
std::string temporaryName(const std::string& base, const std::string& suffix)
{
    std::string stem = base;
    if (stem.size() + kTempExtra > NAME_MAX) {
        size_t keep = NAME_MAX - kTempExtra;
        while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80)
            --keep;
        stem.resize(keep);
    }
    return "." + stem + ".k3tmp-" + suffix;
}

// Six characters that make a commit-time name unlikely to be taken; linkat
// refuses a taken one and the caller draws again.
std::string randomSuffix()
{
    static std::atomic<uint64_t> counter{0};
    timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t x = (uint64_t(::getpid()) << 40) ^ uint64_t(ts.tv_nsec) ^ (uint64_t(ts.tv_sec) << 20) ^
                 (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s(6, 'a');
    for (char& c : s) {
        c = kChars[x % 62];
        x /= 62;
    }
    return s;
}

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The mode a file the user creates gets: 0666 less the umask.
unsigned newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

AtomicFile::AtomicFile(const std::string& target, const std::string& what)
    : m_shown(target), m_what(what), m_target(target)
{
    ignoreFileSizeSignal();
    if (baseName(target).empty())
        throw HostError(kExitOutput, "cannot write " + what + " '" + target + "': not a file name");

    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        fail(errno);
    if (exists) {
        const char* kind = S_ISDIR(st.st_mode)    ? "a directory"
                           : S_ISBLK(st.st_mode)  ? "a block device"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                                                  : nullptr;
        if (kind)
            throw HostError(kExitOutput, "cannot write " + what + " '" + target + "': it is " + kind);
        // A file the user may not write stays as it is, even though renaming
        // over it would succeed.
        if (::access(target.c_str(), W_OK) != 0)
            fail(errno);
    }
    if (exists && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        // Opened by its own name when written: /dev/stdout reaches a pipe
        // that no resolved name would.
        m_inPlace = true;
        m_pipe = S_ISFIFO(st.st_mode);
        m_temp = target;
        return;
    }

    // Through symbolic links: replace (or create) the file they lead to,
    // not the link.
    if (!followLinks(target, m_target))
        fail(errno);
    m_mode = exists ? unsigned(st.st_mode & 07777) : newFileMode();
    createTemporary(directoryOf(m_target));
}

void AtomicFile::createTemporary(const std::string& directory)
{
    // Private (0600) while unfinished; the final mode comes with the name.
    if (g_unnamedAllowed.load()) {
        const int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // Writers reach the file by name through /proc; without /proc
            // mounted it cannot be named either, so take the named road.
            if (::access(procPath(fd).c_str(), W_OK) == 0) {
                adopt(fd, procPath(fd), true);
                return;
            }
            ::close(fd);
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            // Anything but "this filesystem makes no unnamed files" (older
            // kernels say EISDIR) would stop the named road too.
            fail(errno);
        }
    }

    std::string pattern = directory + "/" + temporaryName(baseName(m_target), "XXXXXX");
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        fail(errno);
    trackTemp(pattern);
    adopt(fd, pattern, false);
}

void AtomicFile::adopt(int fd, const std::string& path, bool unnamed)
{
    // The writer's descriptor is a second one: closeFd() must leave the
    // file alive.
    const int writer = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (writer < 0) {
        const int err = errno;
        ::close(fd);
        if (!unnamed) {
            ::unlink(path.c_str());
            untrackTemp(path);
        }
        fail(err); // no destructor runs for a throwing constructor
    }
    m_anchor = fd;
    m_fd = writer;
    m_temp = path;
    m_unnamed = unnamed;
}

AtomicFile::~AtomicFile()
{
    closeFd();
    if (m_anchor >= 0)
        ::close(m_anchor);
    if (!m_committed && !m_unnamed && !m_inPlace && !m_temp.empty()) {
        ::unlink(m_temp.c_str());
        untrackTemp(m_temp);
    }
}

void AtomicFile::closeFd()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void AtomicFile::fail(int err) const
{
    throw HostError(kExitOutput, "cannot write " + m_what + " '" + m_shown + "': " + std::strerror(err));
}

void AtomicFile::commit()
{
    closeFd();
    if (m_committed)
        return;
    if (m_inPlace) {
        m_committed = true;
        return;
    }
    if (::fchmod(m_anchor, mode_t(m_mode)) != 0)
        fail(errno);
    if (m_unnamed) {
        commitUnnamed();
    } else {
        if (::rename(m_temp.c_str(), m_target.c_str()) != 0)
            fail(errno);
        untrackTemp(m_temp);
    }
    ::close(m_anchor);
    m_anchor = -1;
    m_committed = true;
}

void AtomicFile::commitUnnamed()
{
    const std::string source = procPath(m_anchor);
    // A new name can be given in one step, and only if nobody took it
    // meanwhile.
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, m_target.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return;
    if (errno != EEXIST)
        fail(errno);
    // linkat never replaces: link under a free name beside the target, then
    // rename that over it, which does replace in one step.
    const std::string directory = directoryOf(m_target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = directory + "/" + temporaryName(baseName(m_target), randomSuffix());
        trackTemp(temp);
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            const int err = errno;
            untrackTemp(temp);
            if (err == EEXIST)
                continue;
            fail(err);
        }
        if (::rename(temp.c_str(), m_target.c_str()) != 0) {
            const int err = errno;
            ::unlink(temp.c_str());
            untrackTemp(temp);
            fail(err);
        }
        untrackTemp(temp);
        return;
    }
    fail(EEXIST);
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void installInterruptCleanup()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        std::signal(sig, onInterrupt);
}

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

void markTerminalLineOpen(bool open) { g_lineOpen.store(open); }

void setUnnamedTemporariesForTesting(bool allowed) { g_unnamedAllowed.store(allowed); }

} // namespace k3host
