// AtomicFile.h - a file that appears under its name only when complete.
// Everything k3 writes (the output audio, a saved state, the graph picture)
// goes to a temporary file in the same directory and is renamed over the
// target on commit, so a failure or an interrupt never leaves a truncated or
// half-written file where an old one stood.
#ifndef K3_APPS_ATOMIC_FILE_H
#define K3_APPS_ATOMIC_FILE_H

#include <string>

namespace k3host {

class AtomicFile {
public:
    // Creates the temporary file beside `target`. Throws HostError
    // (kExitOutput) when the directory cannot take it or `target` is a
    // directory. `what` names the file in messages ("OUT", "state file").
    AtomicFile(const std::string& target, const std::string& what);
    ~AtomicFile(); // removes the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Where to write. The file exists (empty) and is open as fd().
    const std::string& tempPath() const { return m_temp; }
    int fd() const { return m_fd; }
    // Closes fd() (for writers that open tempPath() themselves). Idempotent.
    void closeFd();

    // Closes and renames the temporary file over the target. Throws
    // HostError (kExitOutput) when the rename fails.
    void commit();

private:
    std::string m_target;
    std::string m_what;
    std::string m_temp;
    int m_fd = -1;
    bool m_committed = false;
};

// True when both paths name one existing file (same device and inode, so
// links and different spellings count).
bool sameFile(const std::string& a, const std::string& b);

// Removes every uncommitted temporary file of this process and re-raises the
// signal, so an interrupted k3 leaves no temporary file behind. Installed once
// for SIGINT, SIGTERM and SIGHUP.
void installInterruptCleanup();

} // namespace k3host

#endif // K3_APPS_ATOMIC_FILE_H
