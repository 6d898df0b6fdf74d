// Report.cpp
#include "Report.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace k3host {

namespace {

// The format must hold exactly one conversion for a double. Text past 63 characters is cut, not
// written beyond the buffer.
std::string fmt(const char* format, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// Text wider than the column is kept whole and pushes the rest of its row to the right. The width
// counts bytes, so a multi-byte UTF-8 character gets too little padding.
std::string pad(std::string s, size_t width)
{
    if (s.size() < width)
        s.append(width - s.size(), ' ');
    return s;
}

std::string padLeft(const std::string& s, size_t width)
{
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

// The display text with its units, as the panel shows them side by side.
std::string shown(const ParamInfo& p)
{
    if (p.text.empty())
        return "";
    return p.units.empty() || p.units == "??" ? p.text : p.text + " " + p.units;
}

// Magnitudes below 5e-13 print as "0", so a rounding residue such as -1e-17, or a negative zero,
// does not clutter the table.
std::string realText(double v)
{
    return fmt("%.6g", std::fabs(v) < 5e-13 ? 0.0 : v);
}

// Serves both the process report (without ranges) and the parameter list (with them). The header
// and the rows repeat the same widths, so a column changed in one must be changed in the other.
std::string paramTable(const std::vector<ParamInfo>& params, bool ranges)
{
    // The starting widths are the lengths of the headings "name" and "label", so short entries
    // never make a column narrower than its title.
    size_t nameW = 4, labelW = 5;
    for (const ParamInfo& p : params) {
        nameW = std::max(nameW, p.name.size());
        labelW = std::max(labelW, p.label.size());
    }
    // The five characters before the name heading match the four-wide index and the space in each
    // row.
    std::string out = "   # " + pad("name", nameW) + "  " + pad("label", labelW) + "  ";
    if (ranges)
        out += pad("states", 8) + "  " + pad("range", 18) + "  " + pad("units", 6) + "  " + pad("auto", 4) + "  ";
    out += padLeft("state", 5) + "  " + pad("value", 10) + "  text\n";
    for (const ParamInfo& p : params) {
        char idx[8];
        std::snprintf(idx, sizeof idx, "%4d", p.index);
        out += std::string(idx) + " " + pad(p.name, nameW) + "  " + pad(p.label, labelW) + "  ";
        if (ranges) {
            // States count from zero, so 31 states show as "0..30". Without any states, the range,
            // state and value columns show a dash as well.
            const std::string states = p.numStates > 0 ? "0.." + std::to_string(p.numStates - 1) : "-";
            const std::string range = p.numStates > 0 ? realText(p.minimum) + " .. " + realText(p.maximum) : "-";
            // The media-parameter index of an automatable parameter.
            const std::string automation = p.mediaParam >= 0 ? "#" + std::to_string(p.mediaParam) : "-";
            out += pad(states, 8) + "  " + pad(range, 18) + "  " + pad(p.units, 6) + "  " + pad(automation, 4) + "  ";
        }
        out += padLeft(p.numStates > 0 ? std::to_string(p.state) : "-", 5) + "  " +
               pad(p.numStates > 0 ? realText(p.realWorld) : "-", 10) + "  " + shown(p) + "\n";
    }
    return out;
}

// A number as the report writes it: ten significant digits, a whole number
// without a fraction, and null for what is not finite.
nlohmann::ordered_json jsonNumber(double v)
{
    // JSON has no NaN or infinity.
    if (!std::isfinite(v))
        return nullptr;
    // Below 9.0e15 a double still holds every whole number exactly and the cast cannot overflow,
    // so 48000.0 is written as 48000.
    if (v == std::trunc(v) && std::fabs(v) < 9.0e15)
        return int64_t(v);
    // The trip through text does the rounding: 0.30000000000000004 comes back as 0.3.
    return std::strtod(fmt("%.10g", v).c_str(), nullptr);
}

// A held peak: dB, null for silence (the meter's floor), and text for what
// no JSON number can hold, so that an infinite peak never reads as silence.
nlohmann::ordered_json heldDbJson(double db)
{
    // NaN fails every comparison, so without this test it would reach jsonNumber and turn into
    // null, which here means silence. The same goes for positive infinity below.
    if (std::isnan(db))
        return "nan";
    if (std::isinf(db) && db > 0)
        return "+inf";
    // Negative infinity ends here too.
    if (db <= -144.0)
        return nullptr;
    return jsonNumber(db);
}

// One decimal below 100 Hz, none from there on: 99.5 gives "99.5 Hz", 350 gives "350 Hz".
std::string hzText(double hz) { return fmt(hz < 100.0 ? "%.1f Hz" : "%.0f Hz", hz); }

} // namespace

// Names the preset first and the state file after it. With both set and a later change, the text
// reads: preset "Wide", then state my.bin (modified).
std::string settingsText(const ProcessReport& r)
{
    std::string s;
    if (!r.preset.empty())
        s = "preset \"" + r.preset + "\"";
    if (!r.stateFile.empty())
        s += (s.empty() ? "" : ", then ") + std::string("state ") + r.stateFile;
    // With neither preset nor state file there is nothing to append "(modified)" to, so the flag
    // chooses the wording instead.
    if (s.empty())
        s = r.modified ? "custom settings" : "initial settings";
    else if (r.modified)
        s += " (modified)";
    return s;
}

// Uses the same floor of -144 dB as heldDbJson; the two should change together, or the text and
// JSON reports disagree about silence.
std::string dbText(double db)
{
    if (std::isnan(db))
        return "nan dB";
    if (std::isinf(db) && db > 0)
        return "+inf dB";
    if (db <= -144.0)
        return "-inf dB";
    // Without this, a value such as -0.03 would print as "-0.0 dB".
    if (std::fabs(db) < 0.05)
        return "0.0 dB";
    return fmt("%.1f dB", db);
}

std::string processReportText(const ProcessReport& r)
{
    std::string out;
    out += r.componentName + " (" + r.componentCode + ")";
    out += ", " + settingsText(r);
    if (r.bypass)
        out += ", bypassed";
    out += "\n";
    // A sample rate of zero gives a length of 0.00 s instead of a division by zero.
    out += "  in       " + r.input + "  (" + r.inputFormat + ", " + std::to_string(r.channels) + " ch, " +
           std::to_string(r.sampleRate) + " Hz, " + std::to_string(r.frames) + " frames, " +
           fmt("%.2f s", r.sampleRate ? double(r.frames) / r.sampleRate : 0.0) + ")\n";
    out += "  out      " + r.output + "  (" + r.outputFormat + ")\n";
    if (!r.processed)
        out += "  streamed nothing: mono input passed through unchanged\n";
    else
        out += "  streamed " + r.streamFormat + fmt(", %.2f s", r.seconds) + "\n";
    // The suffix tells that the peaks come from the written samples and not from the component's
    // meters.
    out += "  peaks    L " + dbText(r.peaks[0].heldDb) + "   R " + dbText(r.peaks[1].heldDb) +
           (r.meters ? "" : "  (measured at the output)") + "\n";
    out += std::string("  over     L ") + (r.peaks[0].over ? "OVER" : "-") + "   R " + (r.peaks[1].over ? "OVER" : "-") +
           "\n";
    if (r.nonFinite > 0)
        out += "  nan/inf  " + std::to_string(r.nonFinite) + " samples, the first at " +
               fmt("%.3f s", r.firstNonFiniteSeconds) + "\n";
    // A frequency of zero means there is nothing to report, and the line is left out;
    // processReportJson uses the same test.
    if (r.shuffleHz > 0.0)
        out += "  shuffle  " + hzText(r.shuffleHz) + " acts at " + hzText(r.shuffleEffectiveHz) + " at " +
               std::to_string(r.sampleRate) + " Hz (designed for " + std::to_string(kShuffleDesignRate) + " Hz)\n";
    if (!r.automation.empty())
        out += "  automation " + r.automation + "\n";
    if (!r.graph.empty())
        out += "  graph    " + r.graph + "\n";
    if (!r.savedState.empty())
        out += "  state    " + r.savedState + "\n";
    out += "parameters:\n" + paramTable(r.params, false);
    return out;
}

// The ordered JSON type writes keys in the order they are added. Missing values are treated in two
// ways: preset, state_file and automation stay as null, while shuffle_frequency, graph and
// saved_state are left out, so a reader must test for those keys.
std::string processReportJson(const ProcessReport& r)
{
    using Json = nlohmann::ordered_json;
    const auto text = [](const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); };
    Json peaks = {{"source", r.meters ? "meters" : "output"}};
    const char* names[2] = {"left", "right"};
    // Index 0 is the left channel and 1 the right, as in the text report.
    for (int c = 0; c < 2; ++c) {
        const double db = r.peaks[c].heldDb;
        peaks[names[c]] = {{"held_db", heldDbJson(db)}, {"over", r.peaks[c].over}};
    }
    // Made an array explicitly, because a default value would be written as null instead of []
    // when there are no parameters.
    Json params = Json::array();
    for (const ParamInfo& p : r.params)
        params.push_back({{"index", p.index},
                          {"name", p.name},
                          {"label", p.label},
                          {"units", p.units},
                          {"states", p.numStates},
                          {"minimum", jsonNumber(p.minimum)},
                          {"maximum", jsonNumber(p.maximum)},
                          {"state", p.state},
                          {"value", jsonNumber(p.realWorld)},
                          {"text", p.text},
                          {"automation_index", p.mediaParam >= 0 ? Json(p.mediaParam) : Json(nullptr)}});
    // The nested pairs become objects because each one starts with a string; a list of other shape
    // would turn into an array.
    Json j = {
        {"input",
         {{"file", r.input},
          {"format", r.inputFormat},
          {"channels", r.channels},
          {"sample_rate", r.sampleRate},
          {"frames", r.frames}}},
        {"output", {{"file", r.output}, {"format", r.outputFormat}}},
        {"stream_format", r.streamFormat},
        {"processed", r.processed},
        {"seconds", jsonNumber(r.seconds)},
        {"component", {{"code", r.componentCode}, {"name", r.componentName}}},
        {"preset", text(r.preset)},
        {"state_file", text(r.stateFile)},
        {"modified", r.modified},
        {"automation", text(r.automation)},
        {"bypass", r.bypass},
        {"peaks", peaks},
        {"non_finite_samples", r.nonFinite},
        {"first_non_finite_seconds", r.nonFinite > 0 ? jsonNumber(r.firstNonFiniteSeconds) : Json(nullptr)},
        {"parameters", params},
        {"warnings", r.warnings},
    };
    if (r.shuffleHz > 0.0)
        j["shuffle_frequency"] = {{"set_hz", jsonNumber(r.shuffleHz)},
                                  {"effective_hz", jsonNumber(r.shuffleEffectiveHz)},
                                  {"design_rate", kShuffleDesignRate}};
    if (!r.graph.empty())
        j["graph"] = r.graph;
    if (!r.savedState.empty())
        j["saved_state"] = r.savedState;
    // Text that is not UTF-8 (a file name in another encoding) shows U+FFFD
    // where it cannot be read, so the report always parses.
    return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string paramsText(const std::string& componentCode, const std::string& componentName,
                       const std::vector<ParamInfo>& params)
{
    return componentName + " (" + componentCode + "): " + std::to_string(params.size()) + " parameters\n" +
           paramTable(params, true);
}

std::string presetsText(const std::string& componentCode, const std::string& componentName,
                        const std::vector<PresetInfo>& presets)
{
    std::string out = componentName + " (" + componentCode + "): " + std::to_string(presets.size()) +
                      " factory presets\n";
    for (const PresetInfo& p : presets) {
        char idx[8];
        // Seven digits fit in the buffer; anything longer is cut.
        std::snprintf(idx, sizeof idx, "%4d", p.index);
        out += std::string(idx) + "  " + p.name + "\n";
    }
    return out;
}

} // namespace k3host
