// AtomicFile.cpp
#include "AtomicFile.h"

#include "HostError.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <cstring>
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

int trackTemp(const std::string& path)
{
    if (path.size() >= kMaxPath)
        return -1;
    for (size_t i = 0; i < kMaxTemps; ++i) {
        bool expected = false;
        if (g_tempUsed[i].compare_exchange_strong(expected, true)) {
            std::memcpy(g_temps[i], path.c_str(), path.size() + 1);
            return int(i);
        }
    }
    return -1;
}

void untrackTemp(const std::string& path)
{
    for (size_t i = 0; i < kMaxTemps; ++i)
        if (g_tempUsed[i].load() && path == g_temps[i])
            g_tempUsed[i].store(false);
}

extern "C" void onInterrupt(int sig)
{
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

} // namespace

AtomicFile::AtomicFile(const std::string& target, const std::string& what) : m_target(target), m_what(what)
{
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        throw HostError(kExitOutput, "cannot write " + what + " '" + target + "': it is a directory");
    if (baseName(target).empty())
        throw HostError(kExitOutput, "cannot write " + what + " '" + target + "': not a file name");
    // A file the user may not write stays as it is, even though renaming
    // over it would succeed.
    if (exists && ::access(target.c_str(), W_OK) != 0)
        throw HostError(kExitOutput, "cannot write " + what + " '" + target + "': " + std::strerror(errno));
    // Through a symbolic link: replace the file it names, not the link.
    struct stat lst {};
    if (exists && ::lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(target.c_str(), resolved))
            m_target = resolved;
    }

    std::string pattern = directoryOf(m_target) + "/." + baseName(m_target) + ".k3tmp-XXXXXX";
    m_fd = ::mkstemp(pattern.data());
    if (m_fd < 0)
        throw HostError(kExitOutput, "cannot write " + what + " '" + target + "': " + std::strerror(errno));
    m_temp = pattern;
    trackTemp(m_temp);

    // mkstemp makes the file private (0600). The result should look like any
    // file the user creates: keep an existing target's mode, else 0666 less
    // the umask.
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    (void)::fchmod(m_fd, mode);
}

AtomicFile::~AtomicFile()
{
    closeFd();
    if (!m_committed && !m_temp.empty()) {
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

void AtomicFile::commit()
{
    closeFd();
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0)
        throw HostError(kExitOutput, "cannot write " + m_what + " '" + m_target + "': " + std::strerror(errno));
    untrackTemp(m_temp);
    m_committed = true;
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

} // namespace k3host
