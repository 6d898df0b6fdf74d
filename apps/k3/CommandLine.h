// CommandLine.h - what the user asked k3 to do, parsed from argv. Parsing only
// checks the shape of the command line (known commands and options, numbers
// that are numbers); names of presets and parameters are checked later
// against the module, which is the only one that knows them.
#ifndef K3_APPS_COMMAND_LINE_H
#define K3_APPS_COMMAND_LINE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace k3host {

// IN or OUT "-": standard input or output.
inline constexpr const char* kStandardStream = "-";

// Frames per buffer: by default, and with --automation unless --block says
// otherwise (envelopes are evaluated once per buffer, so short buffers make
// their changes smooth).
inline constexpr int32_t kDefaultBlockFrames = 4096;
inline constexpr int32_t kAutomationBlockFrames = 256;

enum class Command { Process, Params, Presets, Panel, Register, Unregister, Info, Help };

enum class Component { Shuffler, Imager, MsMatrix }; // NIDS, NSHS, MSXS
enum class SampleFormat { Float, Pcm16 };
enum class ReportKind { Text, Json };
enum class PictureFormat { Png, Svg };

// PARAM=VALUE as the user wrote it; VALUE stays text until the parameter
// is known (a state for --state, a real-world value for --set).
struct Assignment {
    std::string param;
    std::string value;
};

struct ProcessOptions {
    std::string input;
    std::string output;
    std::vector<std::string> presets;    // --preset, applied first, in order
    std::vector<std::string> loadStates; // --load-state, then
    std::vector<Assignment> states;      // --state, then
    std::vector<Assignment> sets;        // --set, last
    std::optional<SampleFormat> format;  // empty: chosen from the input
    std::string automation;              // --automation FILE, "" for none
    int32_t blockFrames = kDefaultBlockFrames;
    bool bypass = false;
    bool quiet = false;
    std::string saveState;
    ReportKind report = ReportKind::Text;
    std::string graph;                   // empty: no picture
    PictureFormat graphFormat = PictureFormat::Png; // as graph's extension names it
};

struct PanelOptions {
    std::vector<std::string> presets;    // --preset, applied first, in order
    std::vector<std::string> loadStates; // --load-state, then
    std::string saveState;               // written when the panel closes
    std::string render;                  // FILE.png: draw once, headless, and stop
    std::optional<double> timeout;       // seconds until the window closes itself
};

struct CommandLine {
    Command command = Command::Help;
    // --help given (or "k3 help CMD"): print the help of `command` and stop.
    bool help = false;
    Component component = Component::Shuffler;
    ProcessOptions process;
    PanelOptions panel;
};

// Parses argv. Throws HostError (kExitUsage for a malformed line, kExitName
// for an unknown component).
CommandLine parseCommandLine(int argc, const char* const* argv);

// Accepts NIDS|NSHS|MSXS and shuffler|imager|ms, case-insensitive.
std::optional<Component> componentFromName(const std::string& name);
uint32_t componentCode(Component c);           // the module's code, k3::kCodeNIDS, ...
const char* componentDisplayName(Component c); // "shuffler", ...
// A four-character code as text: 0x4E494453 -> "NIDS".
std::string codeText(uint32_t code);

// The help text of a command (Command::Help: the overview).
std::string helpText(Command command);

} // namespace k3host

#endif // K3_APPS_COMMAND_LINE_H
