// HostError.h - how k3 fails: one message line and one exit code. The codes
// are part of k3's interface (scripts test them), so they never change
// meaning; add new ones at the end, with their meaning in kExitCodeMeanings,
// which the help text prints.
#ifndef K3_APPS_HOST_ERROR_H
#define K3_APPS_HOST_ERROR_H

#include <stdexcept>
#include <string>

namespace k3host {

enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1, // processing or the module failed while running
    kExitUsage = 2,  // bad command line: unknown command/option, malformed value
    kExitInput = 3,  // IN missing, unreadable, or a file/sample format k3 cannot read
    kExitOutput = 4, // OUT (or a state/graph file, or stdout) cannot be written, or OUT names IN
    kExitName = 5,   // unknown component, preset or parameter; value out of range
    kExitModule = 6, // the module cannot be found, registered or created
    kExitDisplay = 7, // k3 panel: no display to show the panel on, or the panel cannot be shown
};

struct ExitCodeMeaning {
    ExitCode code;
    const char* meaning;
};

// Every exit code with the sentence the help text (and the README) gives it.
inline constexpr ExitCodeMeaning kExitCodeMeanings[] = {
    {kExitOk, "success"},
    {kExitFailed, "processing failed inside the module or the filter graph"},
    {kExitUsage, "bad command line: unknown command or option, malformed value"},
    {kExitInput, "IN missing or unreadable, or a file or sample format k3 cannot read or write"},
    {kExitOutput, "OUT (or a state or graph file, or the report on standard output) cannot be written, or OUT "
                  "names IN"},
    {kExitName, "unknown component, preset or parameter, or a value out of range"},
    {kExitModule, "the module cannot be found, registered or created"},
    {kExitDisplay, "no display to open the panel on (k3 panel without --render), or the panel cannot be shown"},
};

// Thrown inside k3 only (never across the module's interfaces); main() turns
// it into "k3: error: <message>" on stderr and the exit code.
class HostError : public std::runtime_error {
public:
    HostError(ExitCode code, const std::string& message) : std::runtime_error(message), m_code(code) {}
    ExitCode code() const { return m_code; }

private:
    ExitCode m_code;
};

} // namespace k3host

#endif // K3_APPS_HOST_ERROR_H
