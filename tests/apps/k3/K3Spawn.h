// K3Spawn.h - starting the built k3 from a test and collecting what it did.
// One way for every test that runs the real binary: standard output and
// error go to files (neither pipe can fill up while the test waits), and
// standard input is a file, a pipe the test feeds, or nothing.
#ifndef K3_TESTS_APPS_K3_SPAWN_H
#define K3_TESTS_APPS_K3_SPAWN_H

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace k3test {

namespace fs = std::filesystem;

struct K3Run {
    int exit = -1; // the exit code, or 128 + the signal that ended k3
    std::string out, err;
};

inline std::string slurp(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Where k3's standard streams go.
struct K3Stdio {
    fs::path in;          // standard input: this file's bytes (empty: inherited)
    bool inPipe = false;  // ... fed through a pipe rather than the file itself
    fs::path out;         // standard output into this file
    bool outGone = false; // standard output a pipe whose reader has gone,
                          // SIGPIPE ignored as a shell may leave it
    fs::path err;         // standard error into this file
};

// A started k3: wait for it with finishK3.
struct K3Child {
    pid_t pid = -1;
    K3Stdio io;
};

// Starts `binary` with args. `inChild` runs in the child just before exec
// (to set the environment, or to wait at a gate).
inline K3Child startK3(const char* binary, const std::vector<std::string>& args, const K3Stdio& io,
                       const std::function<void()>& inChild = {})
{
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
    if (io.inPipe && ::pipe(inPipe) != 0)
        return {};
    if (io.outGone) {
        if (::pipe(outPipe) != 0)
            return {};
        ::close(outPipe[0]);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = io.outGone ? outPipe[1] : ::open(io.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(io.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (io.inPipe) {
            ::dup2(inPipe[0], 0);
            ::close(inPipe[1]);
        } else if (!io.in.empty()) {
            ::dup2(::open(io.in.c_str(), O_RDONLY), 0);
        }
        if (io.outGone)
            ::signal(SIGPIPE, SIG_IGN);
        ::dup2(o, 1);
        ::dup2(e, 2);
        if (inChild)
            inChild();
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(binary));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(binary, argv.data());
        ::_exit(127);
    }
    if (io.outGone)
        ::close(outPipe[1]);
    if (io.inPipe) {
        ::close(inPipe[0]);
        const std::string bytes = slurp(io.in);
        for (size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(inPipe[1], bytes.data() + at, bytes.size() - at);
            if (n <= 0)
                break;
            at += size_t(n);
        }
        ::close(inPipe[1]);
    }
    return {pid, io};
}

// Waits for k3 and reads what it wrote (standard output only when it went
// into a file of its own).
inline K3Run finishK3(const K3Child& child, bool readOut = true)
{
    K3Run r;
    if (child.pid <= 0)
        return r;
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (readOut && !child.io.outGone)
        r.out = slurp(child.io.out);
    r.err = slurp(child.io.err);
    return r;
}

} // namespace k3test

#endif // K3_TESTS_APPS_K3_SPAWN_H
