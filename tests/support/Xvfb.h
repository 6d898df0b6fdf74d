// Xvfb.h - a private X server for tests that open real windows: Xvfb on a
// display number it picks itself (-displayfd), stopped when the object goes.
#ifndef K3_TESTS_SUPPORT_XVFB_H
#define K3_TESTS_SUPPORT_XVFB_H

#include <csignal>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace k3test {

// The Xvfb binary, or null when it is not installed.
inline const char* findXvfb()
{
    for (const char* p : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
        if (access(p, X_OK) == 0)
            return p;
    return nullptr;
}

class Xvfb {
public:
    // Starts `binary` (default: the installed one) with one screen of
    // `screen` ("WxHxDepth"); display() stays empty when it did not start.
    explicit Xvfb(const char* binary = findXvfb(), const char* screen = "1024x768x24")
    {
        int fds[2];
        if (!binary || pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execl(binary, binary, "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", screen,
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            display_ = ":" + number;
    }
    ~Xvfb()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace k3test

#endif // K3_TESTS_SUPPORT_XVFB_H
