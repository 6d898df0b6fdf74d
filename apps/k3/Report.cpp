// Report.cpp
#include "Report.h"

#include "JsonWriter.h"

#include <cmath>
#include <cstdio>

namespace k3host {

namespace {

std::string fmt(const char* format, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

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

std::string realText(double v)
{
    return fmt("%.6g", std::fabs(v) < 5e-13 ? 0.0 : v);
}

std::string paramTable(const std::vector<ParamInfo>& params, bool ranges)
{
    size_t nameW = 4, labelW = 5;
    for (const ParamInfo& p : params) {
        nameW = std::max(nameW, p.name.size());
        labelW = std::max(labelW, p.label.size());
    }
    std::string out = "   # " + pad("name", nameW) + "  " + pad("label", labelW) + "  ";
    if (ranges)
        out += pad("states", 8) + "  " + pad("range", 18) + "  " + pad("units", 6) + "  ";
    out += padLeft("state", 5) + "  " + pad("value", 10) + "  text\n";
    for (const ParamInfo& p : params) {
        char idx[8];
        std::snprintf(idx, sizeof idx, "%4d", p.index);
        out += std::string(idx) + " " + pad(p.name, nameW) + "  " + pad(p.label, labelW) + "  ";
        if (ranges) {
            const std::string states = p.numStates > 0 ? "0.." + std::to_string(p.numStates - 1) : "-";
            const std::string range = p.numStates > 0 ? realText(p.minimum) + " .. " + realText(p.maximum) : "-";
            out += pad(states, 8) + "  " + pad(range, 18) + "  " + pad(p.units, 6) + "  ";
        }
        out += padLeft(p.numStates > 0 ? std::to_string(p.state) : "-", 5) + "  " +
               pad(p.numStates > 0 ? realText(p.realWorld) : "-", 10) + "  " + shown(p) + "\n";
    }
    return out;
}

void paramJson(JsonWriter& j, const ParamInfo& p)
{
    j.beginObject();
    j.key("index").value(int64_t(p.index));
    j.key("name").value(p.name);
    j.key("label").value(p.label);
    j.key("units").value(p.units);
    j.key("states").value(int64_t(p.numStates));
    j.key("minimum").value(p.minimum);
    j.key("maximum").value(p.maximum);
    j.key("state").value(int64_t(p.state));
    j.key("value").value(p.realWorld);
    j.key("text").value(p.text);
    j.endObject();
}

} // namespace

std::string settingsText(const ProcessReport& r)
{
    std::string s;
    if (!r.preset.empty())
        s = "preset \"" + r.preset + "\"";
    if (!r.stateFile.empty())
        s += (s.empty() ? "" : ", then ") + std::string("state ") + r.stateFile;
    if (s.empty())
        s = r.modified ? "custom settings" : "initial settings";
    else if (r.modified)
        s += " (modified)";
    return s;
}

std::string dbText(double db)
{
    if (db <= -144.0 || !std::isfinite(db))
        return "-inf dB";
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
    out += "  in       " + r.input + "  (" + r.inputFormat + ", " + std::to_string(r.channels) + " ch, " +
           std::to_string(r.sampleRate) + " Hz, " + std::to_string(r.frames) + " frames, " +
           fmt("%.2f s", r.sampleRate ? double(r.frames) / r.sampleRate : 0.0) + ")\n";
    out += "  out      " + r.output + "  (" + r.outputFormat + ")\n";
    if (!r.processed)
        out += "  streamed nothing: mono input passed through unchanged\n";
    else
        out += "  streamed " + r.streamFormat + fmt(", %.2f s", r.seconds) + "\n";
    out += "  peaks    L " + dbText(r.peaks[0].heldDb) + "   R " + dbText(r.peaks[1].heldDb) +
           (r.meters ? "" : "  (measured at the output)") + "\n";
    out += std::string("  over     L ") + (r.peaks[0].over ? "OVER" : "-") + "   R " + (r.peaks[1].over ? "OVER" : "-") +
           "\n";
    if (!r.graph.empty())
        out += "  graph    " + r.graph + "\n";
    if (!r.savedState.empty())
        out += "  state    " + r.savedState + "\n";
    out += "parameters:\n" + paramTable(r.params, false);
    return out;
}

std::string processReportJson(const ProcessReport& r)
{
    JsonWriter j;
    j.beginObject();
    j.key("input").beginObject();
    j.key("file").value(r.input);
    j.key("format").value(r.inputFormat);
    j.key("channels").value(int64_t(r.channels));
    j.key("sample_rate").value(int64_t(r.sampleRate));
    j.key("frames").value(r.frames);
    j.endObject();
    j.key("output").beginObject();
    j.key("file").value(r.output);
    j.key("format").value(r.outputFormat);
    j.endObject();
    j.key("stream_format").value(r.streamFormat);
    j.key("processed").value(r.processed);
    j.key("seconds").value(r.seconds);
    j.key("component").beginObject();
    j.key("code").value(r.componentCode);
    j.key("name").value(r.componentName);
    j.endObject();
    if (r.preset.empty())
        j.key("preset").null();
    else
        j.key("preset").value(r.preset);
    if (r.stateFile.empty())
        j.key("state_file").null();
    else
        j.key("state_file").value(r.stateFile);
    j.key("modified").value(r.modified);
    j.key("bypass").value(r.bypass);
    j.key("peaks").beginObject();
    j.key("source").value(r.meters ? "meters" : "output");
    const char* names[2] = {"left", "right"};
    for (int c = 0; c < 2; ++c) {
        j.key(names[c]).beginObject();
        if (r.peaks[c].heldDb <= -144.0 || !std::isfinite(r.peaks[c].heldDb))
            j.key("held_db").null();
        else
            j.key("held_db").value(r.peaks[c].heldDb);
        j.key("over").value(r.peaks[c].over);
        j.endObject();
    }
    j.endObject();
    j.key("parameters").beginArray();
    for (const ParamInfo& p : r.params)
        paramJson(j, p);
    j.endArray();
    j.key("warnings").beginArray();
    for (const std::string& w : r.warnings)
        j.value(w);
    j.endArray();
    if (!r.graph.empty())
        j.key("graph").value(r.graph);
    if (!r.savedState.empty())
        j.key("saved_state").value(r.savedState);
    j.endObject();
    return j.str();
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
        std::snprintf(idx, sizeof idx, "%4d", p.index);
        out += std::string(idx) + "  " + p.name + "\n";
    }
    return out;
}

} // namespace k3host
