// main.cpp - k3, the command-line host of the K3 module: command dispatch,
// the process command's sequence, and the one place where failures become a
// message and an exit code.
#include "AtomicFile.h"
#include "AudioFormat.h"
#include "Automation.h"
#include "CommandLine.h"
#include "HostError.h"
#include "ModuleRegistration.h"
#include "Panel.h"
#include "PluginInstance.h"
#include "ProcessGraph.h"
#include "ProgressBar.h"
#include "Report.h"
#include "SndFileSink.h"
#include "StereoFieldPicture.h"

#include "com/Guid.h"
#include "registry/Registry.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace k3host;

namespace {

void warn(bool quiet, const std::string& text)
{
    if (!quiet)
        std::fprintf(stderr, "k3: warning: %s\n", text.c_str());
}

std::string baseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "PARAM_INV_L" -> "Inv L", for the parameters the resource gives no label.
std::string shortName(const std::string& name)
{
    std::string s = name.rfind("PARAM_", 0) == 0 ? name.substr(6) : name;
    bool wordStart = true;
    for (char& c : s) {
        if (c == '_') {
            c = ' ';
            wordStart = true;
        } else {
            c = wordStart ? c : char(std::tolower(static_cast<unsigned char>(c)));
            wordStart = false;
        }
    }
    return s;
}

PictureInfo pictureInfo(const ProcessReport& r)
{
    PictureInfo info;
    info.title = r.componentName;
    info.subtitle = baseName(r.input) + "  \u2192  " + baseName(r.output) + "   \u00b7   " + settingsText(r) +
                    (r.bypass ? ", bypassed" : "");
    info.rows.push_back({"", "Parameters"});
    for (const ParamInfo& p : r.params) {
        // The meters and the graph have their own rows below or are the picture.
        if (!p.savable || p.numStates <= 0)
            continue;
        const std::string label = p.label.empty() ? shortName(p.name) : p.label;
        std::string text = p.text;
        if (!p.units.empty() && p.units != "??" && !text.empty())
            text += " " + p.units;
        info.rows.push_back({label, text});
    }
    info.rows.push_back({"", std::string("Output peaks") + (r.meters ? "" : " (measured)")});
    const char* names[2] = {"Left", "Right"};
    for (int c = 0; c < 2; ++c)
        info.rows.push_back({names[c], dbText(r.peaks[c].heldDb) + (r.peaks[c].over ? "  OVER" : "")});
    return info;
}

// The settings, in the documented order: presets, saved states, raw states,
// real-world values. Every parameter name is resolved before anything is
// set, so the error names the first bad one whatever its position.
void applySettings(PluginInstance& plugin, const ProcessOptions& o, ProcessReport& report)
{
    std::vector<int> stateParams, setParams;
    for (const Assignment& a : o.states)
        stateParams.push_back(plugin.findParam(a.param));
    for (const Assignment& a : o.sets)
        setParams.push_back(plugin.findParam(a.param));
    for (const std::string& p : o.presets)
        report.preset = plugin.loadPreset(p);
    for (const std::string& f : o.loadStates) {
        plugin.loadState(f);
        report.stateFile = f;
    }
    for (size_t i = 0; i < o.states.size(); ++i)
        plugin.setState(stateParams[i], o.states[i].value);
    for (size_t i = 0; i < o.sets.size(); ++i)
        plugin.setValue(setParams[i], o.sets[i].value);
    report.modified = !o.states.empty() || !o.sets.empty();
    if (o.bypass)
        plugin.setBypass(true);
}

// The automation file's envelopes, resolved against the plug-in and handed
// to it. Every envelope is resolved before the first is handed over, so a
// fault anywhere in the file leaves the plug-in as the settings left it.
// A segment without a start value starts from the state its parameter has
// after the settings.
void applyAutomation(PluginInstance& plugin, const AutomationFile& file, ProcessReport& report)
{
    std::vector<std::pair<ParamInfo, std::vector<EnvelopeSegment>>> envelopes;
    for (const EnvelopeSpec& e : file.envelopes) {
        const std::string where = automationPlace(file, e.place + ".param");
        int index = -1;
        try {
            index = plugin.findParam(e.param);
        } catch (const HostError& err) {
            throw HostError(err.code(), where + err.what());
        }
        const ParamInfo p = plugin.param(index);
        if (p.mediaParam < 0)
            throw HostError(kExitName, where + p.name + " is not automatable (k3 params marks those that are with #N)");
        std::vector<EnvelopeSegment> segments;
        for (const SegmentSpec& s : e.segments) {
            const Curve curve = s.curve ? *s.curve : plugin.curveOffered(p, Curve::Linear) ? Curve::Linear : Curve::Jump;
            if (!plugin.curveOffered(p, curve))
                throw HostError(kExitName, automationPlace(file, s.place + ".curve") + "the " + curveName(curve) +
                                               " curve is not offered for " + p.name + " (jump only)");
            // A value's state, or the state as given, checked against the range.
            const auto state = [&](const std::optional<double>& value, const std::optional<int64_t>& raw,
                                   const char* key, const char* stateKey) -> int32_t {
                if (value) {
                    std::string range;
                    const std::optional<int32_t> st = plugin.nearestState(p, *value, &range);
                    if (!st) {
                        char text[32];
                        std::snprintf(text, sizeof text, "%g", *value);
                        throw HostError(kExitName, automationPlace(file, s.place + "." + key) + "value " + text +
                                                       " is out of range for " + p.name + " (" + range + ")");
                    }
                    return *st;
                }
                if (raw) {
                    if (*raw < 0 || *raw >= p.numStates)
                        throw HostError(kExitName, automationPlace(file, s.place + "." + stateKey) + "state " +
                                                       std::to_string(*raw) + " is out of range for " + p.name +
                                                       " (0.." + std::to_string(p.numStates - 1) + ")");
                    return int32_t(*raw);
                }
                return p.state;
            };
            EnvelopeSegment seg;
            seg.start = s.start;
            seg.end = s.end;
            seg.fromState = state(s.from, s.fromState, "from", "from_state");
            seg.toState = state(s.to, s.toState, "to", "to_state");
            seg.curve = curve;
            seg.begin = s.begin;
            segments.push_back(seg);
        }
        envelopes.emplace_back(p, std::move(segments));
    }
    for (const auto& [p, segments] : envelopes)
        plugin.addEnvelope(p, segments);
    report.automation = file.path;
}

// OUT "-": standard output, written in place. libsndfile completes a
// container's header when it closes the file, which takes a file it can
// seek in (and write at the start of, which >> forbids).
void checkStandardOutput()
{
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0)
        throw HostError(kExitOutput, std::string("cannot write OUT to standard output: ") + std::strerror(errno));
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    if (!S_ISREG(st.st_mode) || flags < 0 || (flags & O_APPEND) != 0)
        throw HostError(kExitOutput, "writing to standard output is not supported unless it is a file opened with > "
                                     "(not a pipe, a terminal, a device or >>): k3 completes OUT's header at the end; "
                                     "name OUT instead");
}

// Whether IN and OUT are one file, standard input and output included.
bool sameInOut(const std::string& in, const std::string& out)
{
    if (in != kStandardStream && out != kStandardStream)
        return sameFile(in, out);
    struct stat a {}, b {};
    const bool haveIn = in == kStandardStream ? ::fstat(STDIN_FILENO, &a) == 0 : ::stat(in.c_str(), &a) == 0;
    const bool haveOut = out == kStandardStream ? ::fstat(STDOUT_FILENO, &b) == 0 : ::stat(out.c_str(), &b) == 0;
    return haveIn && haveOut && S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The checks that need no module and no output: they fail before anything
// is registered, created or claimed.
void checkProcess(const CommandLine& cl)
{
    const ProcessOptions& o = cl.process;
    if (o.output == kStandardStream)
        checkStandardOutput();
    if (sameInOut(o.input, o.output))
        throw HostError(kExitOutput, "OUT '" + o.output + "' names the same file as IN; choose another OUT");
    if (!o.graph.empty() && cl.component == Component::MsMatrix)
        throw HostError(kExitUsage, "--graph: the MS matrix (MSXS) has no stereo graph");
    if (!o.graph.empty() && (sameFile(o.graph, o.input) || sameFile(o.graph, o.output)))
        throw HostError(kExitOutput, "--graph must not name IN or OUT");
    if (!o.saveState.empty() && (sameFile(o.saveState, o.input) || sameFile(o.saveState, o.output)))
        throw HostError(kExitOutput, "--save-state must not name IN or OUT");
}

// Every file a run writes, claimed before the long work starts, so that an
// unwritable path fails at once and nothing is committed unless all succeed.
// OUT "-" (standard output) is written where it stands.
struct ProcessFiles {
    std::optional<AtomicFile> out, state, graph;

    explicit ProcessFiles(const ProcessOptions& o)
    {
        if (o.output != kStandardStream) {
            out.emplace(o.output, "OUT");
            out->closeFd();
        }
        if (!o.saveState.empty())
            state.emplace(o.saveState, "state file");
        if (!o.graph.empty())
            graph.emplace(o.graph, "graph");
    }

    void commit()
    {
        if (out)
            out->commit();
        if (state)
            state->commit();
        if (graph)
            graph->commit();
    }
};

// Streams IN through the plug-in into OUT's temporary file and fills in
// what the run measured: frames, time and, for components without meters or
// mono input, the peaks at the output.
void runStream(PluginInstance& plugin, InputFile& input, const ProcessOptions& o, SampleFormat stream,
               int outFormat, const ProcessFiles& files, ProcessReport& report)
{
    ProgressBar progress(input.frames(), input.sampleRate(), o.quiet);
    GraphRun run;
    run.input = &input;
    if (files.out)
        run.outputPath = files.out->tempPath();
    else
        run.outputFd = STDOUT_FILENO;
    run.outputFormat = outFormat;
    run.stream = stream;
    run.blockFrames = o.blockFrames;
    run.plugin = report.processed ? plugin.filter() : nullptr;
    const bool meters = report.processed && plugin.hasMeters();
    run.measurePeaks = !meters;
    run.onBuffer = [&](int64_t frames) {
        // The panel timer's work, done between buffers: the meters see every
        // buffer, so the held peaks cover the whole file.
        if (meters)
            plugin.refreshDisplay();
        progress.update(frames);
    };

    const auto t0 = std::chrono::steady_clock::now();
    const GraphResult result = runProcessGraph(run);
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    progress.finish();

    report.frames = result.framesWritten;
    report.nonFinite = result.nonFinite;
    if (result.nonFinite > 0)
        report.firstNonFiniteSeconds = double(result.firstNonFiniteFrame) / input.sampleRate();
    report.meters = meters && plugin.meterPeaks(report.peaks);
    if (!report.meters) {
        report.peaks[0] = result.measured[0];
        report.peaks[1] = result.measured[1];
    }
}

// What the report knows before the module is involved: the files, their
// formats, and what will happen to IN's channels.
ProcessReport reportBeforeRun(const ProcessOptions& o, const InputFile& input, SampleFormat stream, int outFormat)
{
    ProcessReport report;
    report.input = o.input;
    report.output = o.output;
    report.inputFormat = input.describe();
    report.outputFormat = describeOutputFormat(outFormat, stream);
    report.streamFormat = sampleFormatName(stream);
    report.channels = input.channels();
    report.sampleRate = input.sampleRate();
    report.bypass = o.bypass;
    if (input.channels() == 1) {
        report.processed = false;
        report.warnings.push_back("IN is mono: passed through unchanged");
    } else if (input.channels() > 2) {
        report.warnings.push_back("IN has " + std::to_string(input.channels()) +
                                  " channels: the first two are processed, the others pass untouched");
    }
    return report;
}

const ParamInfo* paramNamed(const ProcessReport& r, const char* name)
{
    for (const ParamInfo& p : r.params)
        if (p.name == name)
            return &p;
    return nullptr;
}

// Whether a 16-bit output sample wrapped around, from the meters' held
// peaks. The plug-in's 16-bit path writes trunc(y * 32767) without
// saturation, so a sample wraps only from |y| = 32768/32767 on; the over
// lights come on at full scale (|y| = 1), which -32768 already reaches, so
// they are no sign of a wrap. A negative sample needs one step more than a
// positive one, and a peak cannot tell its sign: at that one step k3 warns.
// The meters read left and right, or mid and side (VU Mode), when each
// channel's peak is at most the sum of theirs.
enum class Wrap { No, Maybe, Yes };

Wrap sixteenBitWrap(const ProcessReport& r)
{
    // The smallest float that wraps: the float just above 32768/32767 that
    // trunc(y * 32767) takes to 32768. The meters show a peak a little
    // above the sample (less than one float step), so no float below it
    // reaches it.
    float first = float(32768.0 / 32767.0);
    while (std::trunc(double(first) * 32767.0) < 32768.0)
        first = std::nextafter(first, 2.0f);
    const double threshold = double(first) - 1e-9; // what 20 log10 and back may lose
    const auto amplitude = [](double db) { return std::isnan(db) ? 0.0 : std::pow(10.0, db / 20.0); };
    const double a = amplitude(r.peaks[0].heldDb), b = amplitude(r.peaks[1].heldDb);
    const ParamInfo* vuMode = paramNamed(r, "PARAM_VU_MODE");
    if (vuMode && vuMode->state > 0)
        return a + b >= threshold ? Wrap::Maybe : Wrap::No;
    return std::max(a, b) >= threshold ? Wrap::Yes : Wrap::No;
}

// What the report adds once the stream has run: the parameters as they ended
// and what the meters and the output say about the file.
void reportAfterRun(const PluginInstance& plugin, const ProcessOptions& o, SampleFormat stream,
                    ProcessReport& report)
{
    report.params = plugin.params();
    if (report.meters && stream == SampleFormat::Pcm16 && !report.bypass) {
        const Wrap wrap = sixteenBitWrap(report);
        if (wrap != Wrap::No) {
            report.warnings.push_back(
                std::string(wrap == Wrap::Yes ? "16-bit samples went" : "16-bit samples may have gone") +
                " beyond full scale and wrapped around to the other sign (use --format float, or lower the Gain)");
            warn(o.quiet, report.warnings.back());
        }
    }
    if (report.nonFinite > 0) {
        char at[32];
        std::snprintf(at, sizeof at, "%.3f s", report.firstNonFiniteSeconds);
        report.warnings.push_back(std::to_string(report.nonFinite) + " output samples were not finite, the first at " +
                                  at);
        warn(o.quiet, report.warnings.back());
    }
    // The shuffle frequency's design assumes 44100 Hz whatever the stream's
    // rate, so at another rate it acts scaled by the ratio.
    if (plugin.component() == Component::Shuffler && report.processed && !report.bypass &&
        report.sampleRate != kShuffleDesignRate) {
        if (const ParamInfo* sf = paramNamed(report, "PARAM_SF")) {
            report.shuffleHz = sf->realWorld;
            report.shuffleEffectiveHz = sf->realWorld * report.sampleRate / kShuffleDesignRate;
        }
    }
}

// The state file and the picture, into their temporary files.
void writeExtras(PluginInstance& plugin, const ProcessOptions& o, ProcessFiles& files, ProcessReport& report)
{
    if (files.state) {
        files.state->closeFd();
        plugin.saveState(files.state->tempPath(), o.saveState);
        report.savedState = o.saveState;
    }
    if (files.graph) {
        FieldPoint points[5];
        if (!plugin.graphPoints(points))
            throw HostError(kExitFailed, "the " + report.componentCode + " component handed over no graph data");
        report.graph = o.graph;
        files.graph->closeFd();
        const std::string err =
            writeStereoFieldPicture(files.graph->tempPath(), o.graphFormat, points, pictureInfo(report));
        if (!err.empty())
            throw HostError(kExitOutput, "cannot write graph '" + o.graph + "': " + err);
    }
}

// Flushes what k3 wrote to `to` and fails when any of it did not arrive
// (a full disk, a closed pipe): a report or listing that was lost must not
// end in success.
void finishOutput(std::FILE* to)
{
    errno = 0;
    const bool flushed = std::fflush(to) == 0;
    if (!flushed || std::ferror(to)) {
        const int err = errno;
        throw HostError(kExitOutput, std::string("cannot write to standard ") + (to == stderr ? "error" : "output") +
                                         ": " + (err != 0 ? std::strerror(err) : "write error"));
    }
}

void writeOutput(const std::string& text, std::FILE* to = stdout)
{
    std::fputs(text.c_str(), to);
    finishOutput(to);
}

// The report goes to stdout, or to stderr when stdout carries OUT.
void printReport(const ProcessOptions& o, const ProcessReport& report)
{
    std::FILE* to = o.output == kStandardStream ? stderr : stdout;
    if (o.report == ReportKind::Json)
        writeOutput(processReportJson(report), to);
    else if (!o.quiet)
        writeOutput(processReportText(report), to);
}

int runProcess(const CommandLine& cl)
{
    const ProcessOptions& o = cl.process;
    installInterruptCleanup();
    // A reader of stdout that went away is an error to report like any
    // other, with the temporary files removed, not a signal that ends k3
    // with them left behind.
    std::signal(SIGPIPE, SIG_IGN);

    InputFile input(o.input);
    checkProcess(cl);
    std::optional<AutomationFile> automation;
    if (!o.automation.empty())
        automation = readAutomationFile(o.automation);
    const SampleFormat stream = o.format ? *o.format : defaultStreamFormat(input.info());
    const int outFormat = outputFileFormat(o.output, stream, input.channels(), input.sampleRate());

    ProcessReport report = reportBeforeRun(o, input, stream, outFormat);
    ensureRegistered(o.quiet);
    PluginInstance plugin(cl.component);
    report.componentCode = plugin.componentCode();
    report.componentName = plugin.algorithmName();
    applySettings(plugin, o, report);
    if (automation)
        applyAutomation(plugin, *automation, report);
    for (const std::string& w : report.warnings)
        warn(o.quiet, w);

    ProcessFiles files(o);
    if (files.out)
        checkPipeFormat(*files.out, o.output, outFormat);
    runStream(plugin, input, o, stream, outFormat, files, report);
    reportAfterRun(plugin, o, stream, report);
    writeExtras(plugin, o, files, report);
    // The report first: when it cannot be written, OUT stays as it was.
    printReport(o, report);
    files.commit();
    return kExitOk;
}

int runParams(const CommandLine& cl)
{
    ensureRegistered(false);
    PluginInstance plugin(cl.component);
    std::fputs(paramsText(plugin.componentCode(), plugin.algorithmName(), plugin.params()).c_str(), stdout);
    return kExitOk;
}

int runPresets(const CommandLine& cl)
{
    ensureRegistered(false);
    PluginInstance plugin(cl.component);
    std::fputs(presetsText(plugin.componentCode(), plugin.algorithmName(), plugin.presets()).c_str(), stdout);
    return kExitOk;
}

int runRegister()
{
    const std::string path = bundledModulePath();
    registerModule(path);
    std::printf("registered %s in %s\n", path.c_str(), RegistryDatabasePath().c_str());
    return kExitOk;
}

int runUnregister()
{
    // Unregister the module the registry names, so that a registration made
    // by another build goes too; fall back to the bundled one.
    std::string path = registeredModulePath(Component::Shuffler);
    if (path.empty() || ::access(path.c_str(), R_OK) != 0)
        path = bundledModulePath();
    unregisterModule(path);
    std::printf("unregistered %s from %s\n", path.c_str(), RegistryDatabasePath().c_str());
    return kExitOk;
}

int runInfo()
{
    std::printf("registry      %s\n", RegistryDatabasePath().c_str());
    std::printf("bundled       %s\n", bundledModulePath().c_str());
    const std::string registered = registeredModulePath(Component::Shuffler);
    std::printf("registered    %s\n", registered.empty() ? "(not registered; k3 register)" : registered.c_str());
    if (classesRegistered()) {
        // The kernel library is whatever the module's loader bound: find the
        // file that holds the shuffler's process function.
        PluginInstance plugin(Component::Shuffler);
        std::string kernel = "(no kernel bound)";
        if (const void* fn = plugin.kernelFunction()) {
            Dl_info dl{};
            if (::dladdr(fn, &dl) && dl.dli_fname)
                kernel = dl.dli_fname;
        }
        std::printf("kernel        %s\n", kernel.c_str());
    }
    std::printf("classes\n");
    for (Component c : {Component::Shuffler, Component::Imager, Component::MsMatrix})
        std::printf("  %s  %-9s %s\n", codeText(componentCode(c)).c_str(), componentDisplayName(c),
                    GuidToString(componentClassId(c)).c_str());
    return kExitOk;
}

int runCommand(const CommandLine& cl)
{
    if (cl.help) {
        std::fputs(helpText(cl.command).c_str(), stdout);
        return kExitOk;
    }
    switch (cl.command) {
    case Command::Process: return runProcess(cl);
    case Command::Params: return runParams(cl);
    case Command::Presets: return runPresets(cl);
    case Command::Panel: return runPanel(cl);
    case Command::Register: return runRegister();
    case Command::Unregister: return runUnregister();
    case Command::Info: return runInfo();
    case Command::Help: break;
    }
    std::fputs(helpText(Command::Help).c_str(), stdout);
    return kExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    // A file-size limit must show as a write error, not end k3 unannounced
    // (the registry may be written before any output file is opened).
    ignoreFileSizeSignal();
    try {
        const int code = runCommand(parseCommandLine(argc, argv));
        finishOutput(stdout);
        return code;
    } catch (const HostError& e) {
        std::fprintf(stderr, "k3: error: %s\n", e.what());
        return e.code();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "k3: error: %s\n", e.what());
        return kExitFailed;
    }
}
