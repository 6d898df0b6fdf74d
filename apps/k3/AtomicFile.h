// AtomicFile.h - a file that appears under its name only when complete.
// Everything k3 writes (the output audio, a saved state, the graph picture)
// goes to a temporary file in the same directory and is renamed over the
// target on commit, so a failure or an interrupt never leaves a truncated or
// half-written file where an old one stood.
//
// On Linux the temporary file has no name at all until commit, so a process
// killed outright leaves nothing behind; where the filesystem cannot make
// unnamed files it is a hidden file beside the target instead.
//
// A target that is no regular file (a character device such as /dev/null, a
// FIFO, a pipe reached as /dev/stdout) is written where it stands: renaming
// over it would replace the device or the pipe with a plain file.
#ifndef K3_APPS_ATOMIC_FILE_H
#define K3_APPS_ATOMIC_FILE_H

#include <string>

namespace k3host {

class AtomicFile {
public:
    // Claims `target`: creates the temporary file in its directory, or for
    // an in-place target checks that it may be written. A symbolic link is
    // followed (even one whose file does not exist yet) and the link stays.
    // Throws HostError (kExitOutput) when the directory cannot take the
    // file or `target` is a directory, a block device or a socket. `what`
    // names the file in messages ("OUT", "state file"); messages always name
    // `target` as the user spelled it.
    AtomicFile(const std::string& target, const std::string& what);
    ~AtomicFile(); // drops the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Where to write, by name: open it with O_WRONLY | O_CREAT | O_TRUNC
    // (as libsndfile and fopen(..., "w") do). The temporary file exists,
    // empty, and stays alive until commit or destruction even after
    // closeFd(); for an in-place target this is the target itself.
    const std::string& tempPath() const { return m_temp; }
    // The temporary file open for writing, or -1 for an in-place target
    // (opening a FIFO early would wait for its reader, and closing it would
    // end the reader's stream).
    int fd() const { return m_fd; }
    // Closes fd() (for writers that open tempPath() themselves). Idempotent.
    void closeFd();

    // True when the target is written where it stands (a character device,
    // FIFO or pipe): nothing is renamed and a failure cannot take back what
    // was written.
    bool inPlace() const { return m_inPlace; }
    // True when the target is a FIFO or pipe: it cannot seek, so a writer
    // that goes back to fix a header must refuse it.
    bool isPipe() const { return m_pipe; }

    // Gives the file its name, replacing the target. Throws HostError
    // (kExitOutput) when that fails; the target is then as it was.
    void commit();

private:
    void createTemporary(const std::string& directory);
    void adopt(int fd, const std::string& path, bool unnamed);
    void commitUnnamed();
    [[noreturn]] void fail(int err) const;

    std::string m_shown;  // the target as the user gave it, for messages
    std::string m_what;
    std::string m_target; // the name that is replaced (links followed)
    std::string m_temp;
    int m_fd = -1;
    int m_anchor = -1;    // keeps the temporary file alive until commit
    bool m_unnamed = false;
    bool m_inPlace = false;
    bool m_pipe = false;
    bool m_committed = false;
    unsigned m_mode = 0;  // given to the file on commit
};

// True when both paths name one existing file (same device and inode, so
// links and different spellings count).
bool sameFile(const std::string& a, const std::string& b);

// Removes every uncommitted temporary file of this process and re-raises the
// signal, so an interrupted k3 leaves no temporary file behind. Installed once
// for SIGINT, SIGTERM and SIGHUP.
void installInterruptCleanup();

// Ignores SIGXFSZ, so that a write past the file size limit (ulimit -f)
// fails with EFBIG and is reported like a full disk instead of killing k3
// without a word. Call it first thing in main; AtomicFile calls it too.
void ignoreFileSizeSignal();

// [any thread] Says whether a line on stderr is left open (a progress bar
// drawn without its newline). An interrupt meanwhile ends that line first,
// so that the shell's prompt starts on a line of its own.
void markTerminalLineOpen(bool open);

// Tests only: false makes every AtomicFile take the named temporary, as on
// a filesystem that cannot make unnamed files.
void setUnnamedTemporariesForTesting(bool allowed);

} // namespace k3host

#endif // K3_APPS_ATOMIC_FILE_H
