// CommandLine.cpp - hand-written parsing: k3 has six commands and a dozen
// options, which a table and one loop cover without a parser library.
#include "CommandLine.h"

#include "HostError.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <functional>
#include <map>

namespace k3host {

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

[[noreturn]] void usage(const std::string& message)
{
    throw HostError(kExitUsage, message + " (see k3 --help)");
}

Assignment parseAssignment(const std::string& option, const std::string& text)
{
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
        usage(option + " expects PARAM=VALUE, got '" + text + "'");
    return {text.substr(0, eq), text.substr(eq + 1)};
}

int32_t parseBlock(const std::string& text)
{
    int32_t v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    // Below 16 frames per buffer the graph spends its time on bookkeeping;
    // above 2^20 a buffer no longer fits comfortably in the allocator's pool.
    if (ec != std::errc() || p != end || v < 16 || v > (1 << 20))
        usage("--block expects a whole number of frames from 16 to 1048576, got '" + text + "'");
    return v;
}

struct CommandName {
    const char* name;
    Command command;
};
constexpr CommandName kCommands[] = {
    {"process", Command::Process}, {"params", Command::Params},         {"presets", Command::Presets},
    {"register", Command::Register}, {"unregister", Command::Unregister}, {"info", Command::Info},
    {"help", Command::Help},
};

} // namespace

std::optional<Component> componentFromName(const std::string& name)
{
    const std::string n = lower(name);
    if (n == "nids" || n == "shuffler")
        return Component::Shuffler;
    if (n == "nshs" || n == "imager")
        return Component::Imager;
    if (n == "msxs" || n == "ms")
        return Component::MsMatrix;
    return std::nullopt;
}

const char* componentCode(Component c)
{
    switch (c) {
    case Component::Shuffler: return "NIDS";
    case Component::Imager: return "NSHS";
    case Component::MsMatrix: return "MSXS";
    }
    return "?";
}

const char* componentDisplayName(Component c)
{
    switch (c) {
    case Component::Shuffler: return "shuffler";
    case Component::Imager: return "imager";
    case Component::MsMatrix: return "ms";
    }
    return "?";
}

CommandLine parseCommandLine(int argc, const char* const* argv)
{
    CommandLine cl;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        cl.command = Command::Help;
        cl.help = true;
        return cl;
    }

    size_t i = 0;
    if (args[0] == "--help" || args[0] == "-h") {
        cl.command = Command::Help;
        cl.help = true;
        return cl;
    }
    const auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [&](const CommandName& c) { return args[0] == c.name; });
    if (found == std::end(kCommands))
        usage("unknown command '" + args[0] + "'");
    cl.command = found->command;
    ++i;

    if (cl.command == Command::Help) {
        // "k3 help process" is "k3 process --help".
        cl.help = true;
        if (i < args.size()) {
            const auto topic = std::find_if(std::begin(kCommands), std::end(kCommands),
                                            [&](const CommandName& c) { return args[i] == c.name; });
            if (topic == std::end(kCommands))
                usage("unknown command '" + args[i] + "'");
            cl.command = topic->command;
        }
        return cl;
    }

    const bool isProcess = cl.command == Command::Process;
    const bool takesComponent = isProcess || cl.command == Command::Params || cl.command == Command::Presets;
    ProcessOptions& p = cl.process;
    std::vector<std::string> positional;

    // Options that take a value, per command; the handler gets the value text.
    std::map<std::string, std::function<void(const std::string&)>> valued;
    if (takesComponent) {
        valued["--component"] = [&](const std::string& v) {
            const auto c = componentFromName(v);
            if (!c)
                throw HostError(kExitName, "unknown component '" + v + "' (NIDS, NSHS, MSXS or shuffler, imager, ms)");
            cl.component = *c;
        };
    }
    if (isProcess) {
        valued["--preset"] = [&](const std::string& v) { p.presets.push_back(v); };
        valued["--load-state"] = [&](const std::string& v) { p.loadStates.push_back(v); };
        valued["--state"] = [&](const std::string& v) { p.states.push_back(parseAssignment("--state", v)); };
        valued["--set"] = [&](const std::string& v) { p.sets.push_back(parseAssignment("--set", v)); };
        valued["--format"] = [&](const std::string& v) {
            const std::string f = lower(v);
            if (f == "float")
                p.format = SampleFormat::Float;
            else if (f == "pcm16")
                p.format = SampleFormat::Pcm16;
            else
                usage("unsupported sample format '" + v + "' for --format (float or pcm16)");
        };
        valued["--block"] = [&](const std::string& v) { p.blockFrames = parseBlock(v); };
        valued["--save-state"] = [&](const std::string& v) { p.saveState = v; };
        valued["--report"] = [&](const std::string& v) {
            const std::string r = lower(v);
            if (r == "text")
                p.report = ReportKind::Text;
            else if (r == "json")
                p.report = ReportKind::Json;
            else
                usage("--report expects text or json, got '" + v + "'");
        };
        valued["--graph"] = [&](const std::string& v) {
            const std::string g = lower(v);
            const bool png = g.size() > 4 && g.compare(g.size() - 4, 4, ".png") == 0;
            const bool svg = g.size() > 4 && g.compare(g.size() - 4, 4, ".svg") == 0;
            if (!png && !svg)
                usage("--graph expects a file name ending in .png or .svg, got '" + v + "'");
            p.graph = v;
        };
    }

    bool optionsEnded = false;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-' || a == "-") {
            positional.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            cl.help = true;
            return cl;
        }
        if (isProcess && a == "--bypass") {
            p.bypass = true;
            continue;
        }
        if (isProcess && (a == "--quiet" || a == "-q")) {
            p.quiet = true;
            continue;
        }
        // --name=value or --name value
        std::string name = a, value;
        bool inlineValue = false;
        if (const auto eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            inlineValue = true;
        }
        const auto handler = valued.find(name);
        if (handler == valued.end())
            usage("unknown option '" + name + "' for k3 " + args[0]);
        if (!inlineValue) {
            if (i + 1 >= args.size())
                usage("option " + name + " needs a value");
            value = args[++i];
        }
        handler->second(value);
    }

    if (isProcess) {
        if (positional.size() != 2)
            usage("k3 process needs exactly two files, IN and OUT");
        p.input = positional[0];
        p.output = positional[1];
    } else if (!positional.empty()) {
        usage("k3 " + args[0] + " takes no argument '" + positional[0] + "'");
    }
    return cl;
}

namespace {

constexpr const char* kExitCodes = R"(Exit codes:
  0  success
  1  processing failed inside the module or the filter graph
  2  bad command line (unknown command or option, malformed value)
  3  IN missing or unreadable, or a file or sample format k3 cannot read or write
  4  OUT (or a state or graph file) cannot be written, or OUT names IN
  5  unknown component, preset or parameter, or a value out of range
  6  the module K3.so cannot be found, registered or created
)";

constexpr const char* kOverview = R"(k3 - run the K3 stereo-image processor over audio files

Usage:
  k3 process IN OUT [options]   process a file through a K3 component
  k3 params [--component C]     list the parameters of a component
  k3 presets [--component C]    list the factory presets of a component
  k3 register                   register the module's classes
  k3 unregister                 remove the module's classes from the registry
  k3 info                       show the module, kernel library, registry and class IDs
  k3 COMMAND --help             help for one command

Components: NIDS (shuffler), NSHS (imager), MSXS (ms); default NIDS.
The registry is the file named by K3_REGISTRY, else the per-user default
under $XDG_STATE_HOME (or ~/.local/state).

Example:
  k3 process song.wav wide.wav --preset "K3 spatial enhancer" --graph wide.png

)";

constexpr const char* kProcess = R"(k3 process IN OUT [options]

Runs IN through one K3 component in a filter graph (file source -> K3 filter ->
file sink) and writes OUT. OUT is written to a temporary file beside it and
renamed only when processing succeeded; an existing OUT is never left
truncated. OUT is a WAV file in the streamed sample format unless its
extension names another container (.flac, .aiff, .au, .caf, .w64, ...).
Mono input passes through unchanged; with more than two channels the first
two are processed and the others pass untouched (both with a warning).

Parameter settings apply in this order: --preset, --load-state, --state, --set.
A parameter is named by its name (PARAM_WIDTH) or its label (Width), in any
case; see k3 params.

Options:
  --component C         NIDS|NSHS|MSXS or shuffler|imager|ms (default NIDS)
  --preset NAME|INDEX   load a factory preset (see k3 presets)
  --load-state FILE     load a state saved with --save-state
  --state PARAM=N       set a parameter's raw state N
  --set PARAM=VALUE     set a parameter's real-world value (nearest state)
  --format float|pcm16  sample format streamed through the plug-in (default:
                        pcm16 for integer input of 16 bits or fewer, else float)
  --block FRAMES        frames per buffer, 16..1048576 (default 4096)
  --bypass              run the plug-in bypassed
  --save-state FILE     save the plug-in's state after processing
  --report text|json    report format on stdout (default text)
  --graph FILE.png|FILE.svg
                        draw the stereo-field graph (not for MSXS)
  --quiet, -q           no progress bar, no warnings, no report
  --help, -h            this text

Each of --preset, --load-state, --state and --set may be given more than once.

Examples:
  k3 process in.wav out.wav --component shuffler --preset "K3 spatial enhancer"
  k3 process in.wav out.flac --set Width=1.5 --set PARAM_SHUFFLE=2 --format pcm16
  k3 process in.wav ms.wav --component ms --report json --quiet

)";

constexpr const char* kParams = R"(k3 params [--component C]

Lists every parameter of the component: index, name, label, state range,
real-world range and units, the current (initial) state, real-world value and
display text.

Example:
  k3 params --component imager

)";

constexpr const char* kPresets = R"(k3 presets [--component C]

Lists the factory presets the component offers, with the index that
k3 process --preset accepts as well as the name.

Example:
  k3 presets --component NSHS

)";

constexpr const char* kRegister = R"(k3 register

Registers the module's classes (DllRegisterServer of the K3.so beside k3)
into the registry. k3 process does this itself on first use.

Example:
  K3_REGISTRY=/tmp/k3.sqlite3 k3 register

)";

constexpr const char* kUnregister = R"(k3 unregister

Removes the module's classes from the registry (DllUnregisterServer).

Example:
  k3 unregister

)";

constexpr const char* kInfo = R"(k3 info

Shows the module path, the kernel library the loader chose, the registry file
and the class IDs of the components.

Example:
  k3 info

)";

} // namespace

std::string helpText(Command command)
{
    const char* body = kOverview;
    switch (command) {
    case Command::Process: body = kProcess; break;
    case Command::Params: body = kParams; break;
    case Command::Presets: body = kPresets; break;
    case Command::Register: body = kRegister; break;
    case Command::Unregister: body = kUnregister; break;
    case Command::Info: body = kInfo; break;
    case Command::Help: break;
    }
    return std::string(body) + kExitCodes;
}

} // namespace k3host
