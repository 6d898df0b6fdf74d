// CommandLine.cpp - the command line through CLI11: one description of the
// commands and their options serves the parser and the help text. Every
// value goes through a callback of k3's own, so that a bad one fails with
// k3's message and exit code rather than the library's.
#include "CommandLine.h"

#include "HostError.h"
#include "K3Params.h"
#include "TextCase.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <functional>
#include <memory>

namespace k3host {

namespace {

// Turns argv into a CommandLine and builds the help text from the same description. kCommands
// supplies the commands; Parser creates a CLI11 subcommand for each row and attaches options whose
// callbacks check a value and store it in cl. Parser::parse runs CLI11, rewords its errors, then
// makes the checks that need the whole line: strays, the file count, and the block size that
// depends on --automation. HelpFormatter sets CLI11's option lists between the table's texts, and
// helpText builds a fresh Parser just to print.
[[noreturn]] void usage(const std::string& message)
{
    throw HostError(kExitUsage, message + " (see k3 --help)");
}

// Splits at the first '=', so the value may contain more of them: Width=1.5 gives Width and 1.5,
// A=b=c gives A and b=c. An empty name or value is refused; whether the parameter exists is not
// looked at here.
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
    // from_chars stops at the first character it cannot use, so p must reach end for the whole
    // text to count: 256k yields 256, stops at the k and is refused. It takes no leading space or
    // plus sign, and a number too large for 32 bits sets ec.
    auto [p, ec] = std::from_chars(text.data(), end, v);
    // Below 16 frames per buffer the graph spends its time on bookkeeping;
    // above 2^20 a buffer no longer fits comfortably in the allocator's pool.
    if (ec != std::errc() || p != end || v < 16 || v > (1 << 20))
        usage("--block expects a whole number of frames from 16 to 1048576, got '" + text + "'");
    return v;
}

double parseSeconds(const std::string& text)
{
    double v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    // Negated so that nan, which from_chars accepts as a number, fails the range test along with
    // values outside it.
    if (ec != std::errc() || p != end || !(v >= 0.1 && v <= 86400))
        usage("--timeout expects a number of seconds from 0.1 to 86400, got '" + text + "'");
    return v;
}

PictureFormat parsePictureName(const std::string& path)
{
    const std::string name = lowerCase(path);
    // More than four characters are required, so a bare .png is refused while a.png passes.
    const auto endsWith = [&](const char* ext) { return name.size() > 4 && name.compare(name.size() - 4, 4, ext) == 0; };
    if (endsWith(".png"))
        return PictureFormat::Png;
    if (endsWith(".svg"))
        return PictureFormat::Svg;
    usage("--graph expects a file name ending in .png or .svg, got '" + path + "'");
}

struct ComponentName {
    Component component;
    uint32_t code;
    const char* name;
};
// Names must be lower case here, because componentFromName compares them as they stand with
// lower-cased input. The first row also answers componentEntry for a value that has no row.
constexpr ComponentName kComponents[] = {
    {Component::Shuffler, k3::kCodeNIDS, "shuffler"},
    {Component::Imager, k3::kCodeNSHS, "imager"},
    {Component::MsMatrix, k3::kCodeMSXS, "ms"},
};

const ComponentName& componentEntry(Component c)
{
    for (const ComponentName& e : kComponents)
        if (e.component == c)
            return e;
    return kComponents[0];
}

// "NIDS, NSHS, MSXS or shuffler, imager, ms"
std::string componentChoices()
{
    std::string codes, names;
    for (const ComponentName& e : kComponents) {
        codes += (codes.empty() ? "" : ", ") + codeText(e.code);
        names += (names.empty() ? "" : ", ") + std::string(e.name);
    }
    return codes + " or " + names;
}

// What the help says of each command: the synopsis, a line for the overview,
// the text of its own help and its examples.
struct CommandText {
    Command command;
    const char* name;
    const char* synopsis;
    const char* summary;
    const char* about;
    const char* examples;
};

// Each row becomes a subcommand in Parser and a help page in HelpFormatter. Parser's switch adds
// options by Command, so a row without a case there takes none. The texts state defaults and
// limits by hand, such as the 256 frames with --automation, and must be changed together with the
// code that sets them.
constexpr CommandText kCommands[] = {
    {Command::Process, "process", "k3 process IN OUT [options]", "process a file through a K3 component",
     R"(Runs IN through one K3 component in a filter graph (file source -> K3 filter ->
file sink) and writes OUT. OUT is written to a temporary file beside it and
renamed only when processing succeeded; an existing OUT is never left
truncated. OUT is a WAV file in the streamed sample format unless its
extension names another container (.flac, .aiff, .au, .caf, .w64, ...).
Mono input passes through unchanged; with more than two channels the first
two are processed and the others pass untouched (both with a warning).
IN - reads standard input; OUT - writes standard output when it is
redirected to a file (the report then goes to stderr).

The plug-in streams 16-bit samples for integer input of 16 bits or fewer and
float samples otherwise, unless --format says which.

Parameter settings apply in this order: --preset, --load-state, --state, --set;
each may be given more than once. A parameter is named by its name
(PARAM_WIDTH) or its label (Width), in any case; see k3 params.

--automation FILE hands the plug-in envelopes of timed segments (a JSON file,
see the README) that it plays over the file, evaluated at the start of every
buffer; buffers are then 256 frames unless --block says otherwise. Only the
parameters k3 params marks with #N are automatable.)",
     R"(  k3 process in.wav out.wav --component shuffler --preset "K3 spatial enhancer"
  k3 process in.wav out.flac --set Width=1.5 --set PARAM_SHUFFLE=2 --format pcm16
  k3 process in.wav ms.wav --component ms --report json --quiet
  k3 process in.wav out.wav --automation widen.json)"},
    {Command::Params, "params", "k3 params [--component C]", "list the parameters of a component",
     R"(Lists every parameter of the component: index, name, label, state range,
real-world range and units, the media-parameter index of an automatable one
(#N under "auto"; - for the others), the current (initial) state, real-world
value and display text.)",
     "  k3 params --component imager"},
    {Command::Presets, "presets", "k3 presets [--component C]", "list the factory presets of a component",
     R"(Lists the factory presets the component offers, with the index that
k3 process --preset accepts as well as the name.)",
     "  k3 presets --component NSHS"},
    {Command::Panel, "panel",
     "k3 panel [--component C] [options]",
     "open the control panel of a component",
     R"(Creates the component's filter as k3 process does, applies --preset and
--load-state, and shows its control panel: the plug-in's own property page,
in a window titled with the component's name. Closing the window ends k3;
--save-state FILE then writes the plug-in's state (the bytes k3 process
--save-state writes, for k3 process --load-state). --timeout SECONDS closes
the window after that long, as if the user had closed it.

--render FILE.png draws the panel once, without a display, after one refresh
of its meters and graph, writes it as a PNG of exactly the page's size and
ends (with --save-state, the state is written too). Without --render the
panel needs an X display ($DISPLAY).)",
     R"(  k3 panel --component imager --load-state mix.k3state --save-state mix.k3state
  k3 panel --component ms --render ms-panel.png
  k3 panel --preset "K3 spatial enhancer" --timeout 30 --save-state wide.k3state)"},
    {Command::Register, "register", "k3 register", "register the module's classes",
     R"(Registers the module's classes (DllRegisterServer of the K3.so beside k3)
into the registry. k3 process does this itself on first use.)",
     "  K3_REGISTRY=/tmp/k3.sqlite3 k3 register"},
    {Command::Unregister, "unregister", "k3 unregister", "remove the module's classes from the registry",
     "Removes the module's classes from the registry (DllUnregisterServer).", "  k3 unregister"},
    {Command::Info, "info", "k3 info", "show the module, kernel library, registry and class IDs",
     R"(Shows the module path, the kernel library the loader chose, the registry file
and the class IDs of the components.)",
     "  k3 info"},
    {Command::Help, "help", "k3 help [COMMAND]", "help for one command (as k3 COMMAND --help)",
     "Prints the help of COMMAND, or this overview.", "  k3 help process"},
};

// Compares exactly, so command names are case sensitive, and returns null for an unknown one. The
// topic of k3 help relies on that null to report a bad name.
const CommandText* commandNamed(const std::string& name)
{
    for (const CommandText& c : kCommands)
        if (name == c.name)
            return &c;
    return nullptr;
}

// Expects a row for every Command; a value without one would get the first row, process.
const CommandText& commandText(Command command)
{
    for (const CommandText& c : kCommands)
        if (c.command == command)
            return c;
    return kCommands[0];
}

constexpr const char* kTitle = "k3 - run the K3 stereo-image processor over audio files";

constexpr const char* kOverviewNotes = R"(Components: NIDS (shuffler), NSHS (imager), MSXS (ms); default NIDS.
The registry is the file named by K3_REGISTRY, else the per-user default
under $XDG_STATE_HOME (or ~/.local/state).

Example:
  k3 process song.wav wide.wav --preset "K3 spatial enhancer" --graph wide.png)";

// Built from kExitCodeMeanings, so the help follows that table and needs no second list.
std::string exitCodesText()
{
    std::string out = "Exit codes:\n";
    for (const ExitCodeMeaning& e : kExitCodeMeanings)
        out += "  " + std::to_string(int(e.code)) + "  " + e.meaning + "\n";
    return out;
}

// The layout of k3's help: CLI11 lists the commands and options; the
// synopsis, the text around them and the exit codes are k3's.
class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter() { column_width(24); }

    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const override
    {
        // A subcommand has a parent and gets its row's texts; the top-level app has none and gets
        // the overview. The name argument is ignored, so what helpText passes to help does not
        // change the layout.
        const CommandText* c = app->get_parent() ? commandNamed(app->get_name()) : nullptr;
        std::string out = c ? std::string(c->synopsis) + "\n\n" + c->about + "\n"
                            : std::string(kTitle) + "\n\nUsage:\n  k3 COMMAND [options]\n  k3 COMMAND --help\n";
        out += make_groups(app, mode) + make_subcommands(app, mode);
        // The listings may end in a varying number of newlines, so all are trimmed and one blank
        // line is put back before the examples or notes.
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        out += "\n\n";
        out += c ? std::string("Examples:\n") + c->examples : std::string(kOverviewNotes);
        return out + "\n\n" + exitCodesText();
    }
};

// The parser, bound to the CommandLine it fills. Options keep the order in
// which the help lists them.
struct Parser {
    // The option callbacks hold this or references into cl, so the Parser has to stay at one
    // address from construction to the end of parse.
    CommandLine cl;
    std::vector<std::string> files;
    std::vector<std::string> helpTopics;
    // Set by the callback of --block, because blockFrames alone cannot tell a default from the
    // same number typed by the user.
    bool blockGiven = false;
    CLI::App app{kTitle, "k3"};

    Parser()
    {
        // Must come before the subcommands are added: CLI11 copies the parent's formatter into a
        // subcommand when it is created, so set later it would not reach k3 COMMAND --help.
        app.formatter(std::make_shared<HelpFormatter>());
        app.set_help_flag("-h,--help", "this text");
        // k3 reports strays itself, in its own words (see checkStrays).
        app.allow_extras();
        // A minimum of zero lets an unknown word reach parse's own check instead of a CLI11 error.
        // The maximum of one lets k3 help process take process as the topic; without it CLI11
        // would start a second command.
        app.require_subcommand(0, 1);
        for (const CommandText& c : kCommands) {
            CLI::App* sub = app.add_subcommand(c.name, c.summary);
            sub->group("Commands");
            sub->set_help_flag("-h,--help", "this text");
            sub->allow_extras();
            switch (c.command) {
            case Command::Process:
                addComponent(sub);
                addProcessOptions(sub);
                break;
            case Command::Params:
            case Command::Presets:
                addComponent(sub);
                break;
            case Command::Panel:
                addComponent(sub);
                addPanelOptions(sub);
                break;
            case Command::Help:
                // The empty group hides the positional from CLI11's listing; the synopsis already
                // names it.
                sub->add_option("COMMAND", helpTopics)->group("");
                break;
            default:
                break;
            }
        }
    }

    // A single-valued option whose value a callback of ours takes; given
    // twice, the last one counts.
    CLI::Option* valued(CLI::App* sub, const char* name, const char* text, const char* description,
                        std::function<void(const std::string&)> take)
    {
        return sub->add_option_function<std::string>(name, std::move(take), description)
            ->option_text(text)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }

    // An option that may be repeated, one value each time, in order.
    CLI::Option* repeated(CLI::App* sub, const char* name, const char* text, const char* description,
                          std::function<void(const std::string&)> take)
    {
        // Without allow_extra_args(false) the option would go on taking words: in --preset A
        // in.wav out.wav it would swallow both file names. TakeAll then hands over the values of
        // all occurrences together, and the loop passes them on one by one.
        return sub
            ->add_option_function<std::vector<std::string>>(
                name,
                [take](const std::vector<std::string>& values) {
                    for (const std::string& v : values)
                        take(v);
                },
                description)
            ->option_text(text)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    }

    void addComponent(CLI::App* sub)
    {
        valued(sub, "--component", "C", "NIDS|NSHS|MSXS or shuffler|imager|ms (default NIDS)",
               [this](const std::string& v) {
                   const auto c = componentFromName(v);
                   // Uses kExitName rather than usage: the line is well formed, but the name
                   // matches no component.
                   if (!c)
                       throw HostError(kExitName, "unknown component '" + v + "' (" + componentChoices() + ")");
                   cl.component = *c;
               });
    }

    void addProcessOptions(CLI::App* sub)
    {
        // p refers to the member cl.process, so lambdas that capture it by reference stay valid
        // after this function returns. The repeatable options each fill a list of their own: order
        // is kept within a list, but whether a --set came before a --preset is not recorded.
        ProcessOptions& p = cl.process;
        // Collects any number of names, so that a wrong count is reported by parse in k3's words.
        sub->add_option("files", files)->group("");
        repeated(sub, "--preset", "NAME|INDEX", "load a factory preset (see k3 presets)",
                 [&p](const std::string& v) { p.presets.push_back(v); });
        repeated(sub, "--load-state", "FILE", "load a state saved with --save-state",
                 [&p](const std::string& v) { p.loadStates.push_back(v); });
        repeated(sub, "--state", "PARAM=N", "set a parameter's raw state N",
                 [&p](const std::string& v) { p.states.push_back(parseAssignment("--state", v)); });
        repeated(sub, "--set", "PARAM=VALUE", "set a parameter's real-world value (nearest state)",
                 [&p](const std::string& v) { p.sets.push_back(parseAssignment("--set", v)); });
        valued(sub, "--format", "float|pcm16", "sample format streamed through the plug-in (see above)",
               [&p](const std::string& v) {
                   const std::string f = lowerCase(v);
                   if (f == "float")
                       p.format = SampleFormat::Float;
                   else if (f == "pcm16")
                       p.format = SampleFormat::Pcm16;
                   else
                       usage("unsupported sample format '" + v + "' for --format (float or pcm16)");
               });
        valued(sub, "--automation", "FILE.json", "play the envelopes of FILE (see the README)",
               [&p](const std::string& v) { p.automation = v; });
        valued(sub, "--block", "FRAMES", "frames per buffer, 16..1048576 (default 4096; 256 with --automation)",
               [this, &p](const std::string& v) {
                   p.blockFrames = parseBlock(v);
                   blockGiven = true;
               });
        sub->add_flag("--bypass", p.bypass, "run the plug-in bypassed");
        valued(sub, "--save-state", "FILE", "save the plug-in's state after processing",
               [&p](const std::string& v) { p.saveState = v; });
        valued(sub, "--report", "text|json", "report format on stdout (default text)", [&p](const std::string& v) {
            const std::string r = lowerCase(v);
            if (r == "text")
                p.report = ReportKind::Text;
            else if (r == "json")
                p.report = ReportKind::Json;
            else
                usage("--report expects text or json, got '" + v + "'");
        });
        valued(sub, "--graph", "FILE.png|FILE.svg", "draw the stereo-field graph (not for MSXS)",
               [&p](const std::string& v) {
                   // Throws on any other ending, so a graph path is stored only together with its
                   // format.
                   p.graphFormat = parsePictureName(v);
                   p.graph = v;
               });
        sub->add_flag("-q,--quiet", p.quiet, "no progress bar, no warnings, no report");
    }

    void addPanelOptions(CLI::App* sub)
    {
        PanelOptions& p = cl.panel;
        repeated(sub, "--preset", "NAME|INDEX", "load a factory preset (see k3 presets)",
                 [&p](const std::string& v) { p.presets.push_back(v); });
        repeated(sub, "--load-state", "FILE", "load a state saved with --save-state",
                 [&p](const std::string& v) { p.loadStates.push_back(v); });
        valued(sub, "--save-state", "FILE", "save the plug-in's state when the panel closes",
               [&p](const std::string& v) { p.saveState = v; });
        valued(sub, "--render", "FILE.png", "draw the panel once, headless, into FILE.png and stop",
               [&p](const std::string& v) {
                   const std::string name = lowerCase(v);
                   if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".png") != 0)
                       usage("--render expects a file name ending in .png, got '" + v + "'");
                   p.render = v;
               });
        valued(sub, "--timeout", "SECONDS", "close the panel window after SECONDS (0.1 .. 86400)",
               [&p](const std::string& v) { p.timeout = parseSeconds(v); });
    }

    Command chosen() const
    {
        // Lists the subcommands met on the line, not all that exist. Each was added under a name
        // from kCommands, so the lookup below cannot give null. parse also relies on this after
        // CallForHelp, when the command already met is still on record.
        const std::vector<CLI::App*> subs = app.get_subcommands();
        if (subs.empty())
            return Command::Help;
        return commandNamed(subs.front()->get_name())->command;
    }

    // What neither CLI11 nor a positional took: an unknown option, or an
    // argument the command does not take.
    void checkStrays(const CLI::App* sub, const CommandText& c) const
    {
        // Only the first -- is skipped; after it, a word that starts with a dash is an argument. A
        // lone - has one character and so is not reported as an option.
        bool optionsEnded = false;
        for (const std::string& a : sub->remaining()) {
            if (a == "--" && !optionsEnded) {
                optionsEnded = true;
                continue;
            }
            // The name is cut at '=', so --foo=3 is reported as --foo; without one, find gives
            // npos and the whole word is kept.
            if (!optionsEnded && a.size() >= 2 && a[0] == '-')
                usage("unknown option '" + a.substr(0, a.find('=')) + "' for k3 " + c.name);
            usage("k3 " + std::string(c.name) + " takes no argument '" + a + "'");
        }
    }

    void parse(int argc, const char* const* argv)
    {
        if (argc <= 1) {
            cl.help = true;
            return;
        }
        // The two specific handlers must stand before the one for ParseError, the base of both; in
        // the other order --help would end as a usage error.
        try {
            app.parse(argc, argv);
        } catch (const CLI::CallForHelp&) {
            cl.command = chosen();
            cl.help = true;
            return;
        } catch (const CLI::ArgumentMismatch& e) {
            // The only mismatch our options allow: "--block: 1 required TEXT missing".
            const std::string what = e.what();
            usage("option " + what.substr(0, what.find(':')) + " needs a value");
        } catch (const CLI::ParseError& e) {
            usage(e.what());
        }
        // Checked before the command is chosen: in k3 foo no subcommand was met, so chosen would
        // return Help and the mistyped word would go unreported.
        if (!app.remaining().empty())
            usage("unknown command '" + app.remaining().front() + "'");
        cl.command = chosen();
        const CLI::App* sub = app.get_subcommand(commandText(cl.command).name);
        if (cl.command == Command::Help) {
            // "k3 help process" is "k3 process --help".
            cl.help = true;
            // Without a topic the command stays Help, for which helpText gives the overview.
            if (!helpTopics.empty()) {
                const CommandText* topic = commandNamed(helpTopics.front());
                if (!topic)
                    usage("unknown command '" + helpTopics.front() + "'");
                cl.command = topic->command;
            }
            return;
        }
        // Runs before the file count, so a misspelt option is named instead of drawing a complaint
        // about the files.
        checkStrays(sub, commandText(cl.command));
        if (cl.command == Command::Process) {
            if (files.size() != 2)
                usage("k3 process needs exactly two files, IN and OUT");
            cl.process.input = files[0];
            cl.process.output = files[1];
            // Decided once the whole line is read, so the two options may come in either order.
            // --block 4096 with --automation keeps 4096; without --block the size becomes
            // kAutomationBlockFrames.
            if (!cl.process.automation.empty() && !blockGiven)
                cl.process.blockFrames = kAutomationBlockFrames;
        }
    }
};

} // namespace

// Takes a component's four-character code or its table name in any case: both sides of the code
// comparison are lower-cased, so nids and NIDS find the same row. An unknown name gives an empty
// result, and the caller words the error.
std::optional<Component> componentFromName(const std::string& name)
{
    const std::string n = lowerCase(name);
    for (const ComponentName& e : kComponents)
        if (n == lowerCase(codeText(e.code)) || n == e.name)
            return e.component;
    return std::nullopt;
}

uint32_t componentCode(Component c) { return componentEntry(c).code; }

const char* componentDisplayName(Component c) { return componentEntry(c).name; }

std::string codeText(uint32_t code)
{
    std::string s(4, ' ');
    // Most significant byte first, with shifts of 24, 16, 8 and 0: 0x4E494453 gives the bytes 4E,
    // 49, 44 and 53, the text NIDS.
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char((code >> (24 - 8 * i)) & 0xFF);
    return s;
}

CommandLine parseCommandLine(int argc, const char* const* argv)
{
    Parser parser;
    parser.parse(argc, argv);
    // Returns a copy of cl, as the parser and the callbacks that point into it end with this
    // function.
    return parser.cl;
}

std::string helpText(Command command)
{
    // Nothing is parsed, so no subcommand is selected and app.help describes the top level; a
    // command's page comes from its own subcommand, which shares the formatter.
    Parser parser;
    if (command == Command::Help)
        return parser.app.help();
    return parser.app.get_subcommand(commandText(command).name)->help("k3");
}

} // namespace k3host
