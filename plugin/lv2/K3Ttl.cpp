// K3Ttl.cpp - writes the bundle's Turtle files (manifest.ttl, k3.ttl,
// presets.ttl) from what the built module answers: the automatable controls
// and their scales, display texts and factory presets come from the
// module's resources through its own interfaces, so the bundle can never
// describe a port or a preset the module does not have.
//
// Usage: k3_lv2_ttl BUNDLE_DIR   (BUNDLE_DIR holds K3.so and its kernels)
#include "K3Module.h"

#include "IK3HostAccess.h"

#include "dshow/DShowGuids.h"
#include "dshow/StaticFilterPreset.h"
#include "win/WinApi.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace k3lv2;

namespace {

// This name and the UI binary's are written between angle brackets as relative URIs, which a host
// resolves against the file that holds them. Both libraries must therefore lie in the bundle
// folder beside manifest.ttl.
constexpr const char* kBinary = "k3_lv2.so";
constexpr const char* kUiBinary = "k3_lv2_ui.so";
constexpr const char* kUi = "urn:k3:ui";
constexpr int kMinorVersion = 0;
constexpr int kMicroVersion = 0;

// Nine significant digits are enough to tell any two floats apart, and control ports carry floats.
// 440 prints as "440" and leaves as "440.0"; 1e-05 already has an "e" and stays as it is. The "n"
// in the search set keeps ".0" off "nan" and "inf". Defaults, ranges, scale points and preset
// values go through here, so equal values get equal text.
std::string number(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    std::string s = buf;
    // Turtle reads "1" as an integer and "1e-05" as a double; both are
    // numbers to LV2, but a decimal point keeps every value one type.
    if (s.find_first_of(".eEn") == std::string::npos)
        s += ".0";
    return s;
}

// Escapes only the quote and the backslash. UTF-8 bytes pass through unchanged, and so would a
// line break, which a Turtle string in single quote marks cannot hold: callers must pass one-line
// text.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Lower-cases letters, spells out "+", and turns each run of other characters into one hyphen, so
// "Wide + Warm" becomes "wide-plus-warm". Bytes outside ASCII count as other characters. Names
// that differ only in case or punctuation give the same slug, so presets of one component must
// differ in more than that to get URIs of their own.
std::string slug(const std::string& name)
{
    std::string out;
    for (char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += c;
        else if (c >= 'A' && c <= 'Z')
            out += char(c - 'A' + 'a');
        else if (c == '+')
            out += "plus";
        else if (!out.empty() && out.back() != '-')
            out += '-';
    }
    // Leading punctuation never gets in, because a hyphen is added only after some text; a
    // trailing one is cut here: "Wide (L)" is "wide-l-" before this loop and "wide-l" after it.
    while (!out.empty() && out.back() == '-')
        out.pop_back();
    return out;
}

// The unit a control's value is in, as the LV2 units vocabulary names it.
std::string unitFor(const ControlPort& p)
{
    // A toggle's values are state numbers, so whatever units text it has is ignored and the caller
    // leaves the unit line out.
    if (p.toggle)
        return {};
    if (p.units == "dB")
        return "units:db";
    // The resource gives the width the panel's "Deg", but it is a factor.
    if (p.symbol == "width")
        return "units:coef";
    // The test on the symbol has to come before this one, or the width would be described as an
    // angle.
    if (p.units == "Deg")
        return "units:degree";
    if (p.units == "Hz")
        return "units:hz";
    // Any other units text, an empty one included, is described as a plain factor.
    return "units:coef";
}

// Modes are chosen among named states; other two-state toggles are switches.
bool isEnumeration(const ControlPort& p)
{
    // The two symbols are what symbolFor makes of PARAM_VU_MODE and PARAM_MS_MODE. The answer is
    // used twice and must be the same both times: gather asks it where to take the state texts
    // from, writePlugins whether to write scale points.
    return p.toggle && (p.numStates > 2 || p.symbol == "vu_mode" || p.symbol == "ms_mode");
}

// The inner vectors of presets and the entries of texts run parallel to model.controls, and the
// writers match them by position alone. Adding, dropping or sorting controls after gather would
// break that. The entry points into the static list behind components(), so it stays valid for the
// whole run.
struct Described {
    const ComponentEntry* entry;
    ComponentModel model;
    std::vector<std::pair<std::string, std::vector<double>>> presets; // name, value per control
    std::vector<std::vector<std::string>> texts;                      // state texts per control
};

// Uses one filter object for everything, in an order that matters: describe expects the parameters
// at their initial states, stateTexts puts back what it moves, and loading presets, which changes
// the parameters for good, comes last. Throws when the filter cannot be created.
Described gather(const ComponentEntry& c)
{
    std::string error;
    IUnknown* filter = createFilter(c, &error);
    if (filter == nullptr)
        throw std::runtime_error(std::string(c.uri) + ": " + error);
    Described d{&c, describe(filter), {}, {}};
    // One entry is pushed for every control, empty for a continuous one, so that the positions
    // keep matching the controls.
    for (const ControlPort& p : d.model.controls)
        d.texts.push_back(isEnumeration(p) ? stateTexts(filter, p) : p.texts);
    // The results of the two queries are not looked at; a pointer still null afterwards is the
    // sign that the interface is not there, and the component then simply gets no presets.
    IStaticFilterPreset* presets = nullptr;
    IK3HostAccess* access = nullptr;
    filter->QueryInterface(IID_IStaticFilterPreset, reinterpret_cast<void**>(&presets));
    filter->QueryInterface(IID_IK3HostAccess, reinterpret_cast<void**>(&access));
    int count = 0;
    if (presets && access && presets->GetPresetCount(&count) == S_OK) {
        for (int i = 0; i < count; ++i) {
            char16_t wide[256] = {};
            // A preset that cannot be named or loaded is passed over and the rest are still
            // gathered. Loading has to succeed before the parameters are read below, or the values
            // would be those of the preset before it.
            if (presets->GetPresetName(i, wide, 256) != 0 || presets->LoadPreset(i) != S_OK)
                continue;
            char name[512] = {};
            WideCharToMultiByte(CP_UTF8, 0, wide, -1, name, sizeof name, nullptr, nullptr);
            std::vector<double> values;
            // Only parameters that have a port are recorded, in port order. The state is used
            // directly as an index, so state 3 yields the fourth entry of the control's values.
            for (const ControlPort& p : d.model.controls) {
                SK3ParamValue v{};
                access->GetParam(p.param, &v);
                // The port carries the value of the state the preset left.
                values.push_back(p.values[size_t(v.state)]);
            }
            d.presets.emplace_back(name, std::move(values));
        }
    }
    // Each successful query added a reference of its own, released here besides the one
    // createFilter returned. The result holds copied strings and numbers, nothing that lives in
    // the filter.
    if (access)
        access->Release();
    if (presets)
        presets->Release();
    filter->Release();
    return d;
}

// Turtle prefixes hold only within the document that declares them, so each of the three files
// starts with this block.
const char* kPrefixes = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                        "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                        "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                        "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
                        "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                        "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                        "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
                        "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                        "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// The manifest and presets.ttl both name a preset through this function; the two descriptions
// belong together only because the URIs are identical. "Wide + Warm" of the imager would be
// urn:k3:imager#preset-wide-plus-warm.
std::string presetUri(const Described& d, const std::string& name)
{
    return std::string(d.entry->uri) + "#preset-" + slug(name);
}

// The panel, one UI for the three plug-ins: it shows the instance it is
// given, inside the host's window, and takes its time in the host's idle
// calls.
void writeUi(std::ostream& out)
{
    // A host that lacks a required feature must not load the UI. Instance access hands over a
    // plain pointer to the plug-in instance, so it works only where UI and plug-in share a
    // process.
    out << "<" << kUi << ">\n    a ui:X11UI ;\n    ui:binary <" << kUiBinary << "> ;\n"
        << "    lv2:requiredFeature ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
        << "    lv2:optionalFeature ui:resize , ui:idleInterface ;\n"
        << "    lv2:extensionData ui:idleInterface .\n\n";
}

// Hosts read the manifest first to learn what a bundle offers, and follow rdfs:seeAlso for the
// rest. Every preset therefore needs its type and its plug-in stated here too, not just in
// presets.ttl.
void writeManifest(std::ostream& out, const std::vector<Described>& all)
{
    out << kPrefixes;
    for (const Described& d : all) {
        out << "<" << d.entry->uri << ">\n    a lv2:Plugin ;\n    lv2:binary <" << kBinary
            << "> ;\n    ui:ui <" << kUi << "> ;\n    rdfs:seeAlso <k3.ttl> .\n\n";
        for (const auto& [name, values] : d.presets)
            out << "<" << presetUri(d, name) << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << d.entry->uri
                << "> ;\n    rdfs:seeAlso <presets.ttl> .\n\n";
    }
    writeUi(out);
}

// Opens the port list on the first call and extends it on later ones. The body must end in a line
// break; its closing semicolon is legal before the bracket. The caller keeps one flag per plug-in
// and ends the statement itself.
void writePort(std::ostream& out, bool& first, const std::string& body)
{
    out << (first ? "    lv2:port [\n" : " , [\n") << body << "    ]";
    first = false;
}

// Ports are numbered in the order written: audio, controls, meters if there are any, latency. With
// five controls and meters that gives audio 0 to 3, controls 4 to 8, meters 9 to 12 and latency
// 13. The plug-in library is connected by these numbers, so a change of order here must be made
// there as well.
void writePlugins(std::ostream& out, const std::vector<Described>& all)
{
    out << kPrefixes;
    for (const Described& d : all) {
        const std::string uri = d.entry->uri;
        out << "<" << uri << "#in>\n    a pg:InputGroup , pg:StereoGroup ;\n    lv2:symbol \"in\" ;\n"
            << "    lv2:name \"Input\" .\n\n";
        out << "<" << uri << "#out>\n    a pg:OutputGroup , pg:StereoGroup ;\n    lv2:symbol \"out\" ;\n"
            << "    lv2:name \"Output\" ;\n    pg:source <" << uri << "#in> .\n\n";
        out << "<" << uri << ">\n    a lv2:" << d.entry->lv2Class << " ;\n"
            << "    doap:name " << quoted(d.entry->name) << " ;\n"
            << "    doap:license <http://usefulinc.com/doap/licenses/proprietary> ;\n"
            << "    lv2:minorVersion " << kMinorVersion << " ;\n    lv2:microVersion " << kMicroVersion << " ;\n"
            // Any block length runs; blocks in powers of two are welcome.
            // The kernels take frames in groups of eight and a block's
            // remainder through their plain loop, and every run has a cost
            // of its own in the host. A host that can keep to powers of two
            // spares both: ffmpeg then hands 4096-frame packets instead of a
            // file's own (512 frames from a float WAV), and its per-packet
            // port walk and conversions cost a plug-in far less per frame.
            << "    lv2:optionalFeature lv2:hardRTCapable , urid:map , bufsz:powerOf2BlockLength ;\n"
            << "    lv2:extensionData state:interface ;\n"
            << "    pg:mainInput <" << uri << "#in> ;\n    pg:mainOutput <" << uri << "#out> ;\n";
        // Both restart for each plug-in, since LV2 wants port indices to count up from 0 without
        // gaps.
        bool first = true;
        uint32_t index = 0;
        // The columns are symbol, name, group and channel designation. The group's first letter
        // also decides the direction, and its name must match one of the two groups defined above.
        const char* audio[4][4] = {{"in_l", "Left in", "in", "left"},
                                   {"in_r", "Right in", "in", "right"},
                                   {"out_l", "Left out", "out", "left"},
                                   {"out_r", "Right out", "out", "right"}};
        for (const auto& a : audio) {
            std::ostringstream b;
            b << "        a lv2:AudioPort , lv2:" << (a[2][0] == 'i' ? "InputPort" : "OutputPort") << " ;\n"
              << "        lv2:index " << index++ << " ;\n        lv2:symbol \"" << a[0] << "\" ;\n"
              << "        lv2:name \"" << a[1] << "\" ;\n        pg:group <" << uri << "#" << a[2] << "> ;\n"
              << "        lv2:designation pg:" << a[3] << " ;\n";
            writePort(out, first, b.str());
        }
        for (const ControlPort& p : d.model.controls) {
            std::ostringstream b;
            // The range is taken from the first and last state, which relies on values rising with
            // the state number. describe drops parameters without states, so neither end is
            // missing.
            b << "        a lv2:InputPort , lv2:ControlPort ;\n"
              << "        lv2:index " << index++ << " ;\n        lv2:symbol \"" << p.symbol << "\" ;\n"
              << "        lv2:name " << quoted(p.name) << " ;\n"
              << "        lv2:default " << number(p.values[size_t(p.defaultState)]) << " ;\n"
              << "        lv2:minimum " << number(p.values.front()) << " ;\n"
              << "        lv2:maximum " << number(p.values.back()) << " ;\n";
            if (const std::string u = unitFor(p); !u.empty())
                b << "        units:unit " << u << " ;\n";
            if (p.logarithmic)
                b << "        lv2:portProperty pprops:logarithmic ;\n";
            if (isEnumeration(p)) {
                b << "        lv2:portProperty lv2:integer , lv2:enumeration ;\n";
                // The control's position comes from pointer arithmetic, which works only while p
                // is a reference into model.controls; looping over copies would break it.
                const std::vector<std::string>& texts = d.texts[size_t(&p - d.model.controls.data())];
                // A state whose text is missing or empty is labelled with its number, so no scale
                // point goes without a label.
                for (int32_t s = 0; s < p.numStates; ++s)
                    b << "        lv2:scalePoint [ rdfs:label "
                      << quoted(size_t(s) < texts.size() && !texts[size_t(s)].empty() ? texts[size_t(s)]
                                                                                      : std::to_string(s))
                      << " ; rdf:value " << number(p.values[size_t(s)]) << " ] ;\n";
            } else if (p.toggle) {
                b << "        lv2:portProperty lv2:toggled ;\n";
            }
            writePort(out, first, b.str());
        }
        if (d.model.meters) {
            // Only whether the third column is empty matters: filled marks a level in decibels
            // with a fixed range, empty an on/off light.
            const char* outs[4][3] = {{"peak_l", "Left held peak", "db"},
                                      {"peak_r", "Right held peak", "db"},
                                      {"over_l", "Left over", ""},
                                      {"over_r", "Right over", ""}};
            for (const auto& o : outs) {
                std::ostringstream b;
                b << "        a lv2:OutputPort , lv2:ControlPort ;\n"
                  << "        lv2:index " << index++ << " ;\n        lv2:symbol \"" << o[0] << "\" ;\n"
                  << "        lv2:name \"" << o[1] << "\" ;\n";
                if (o[2][0] != '\0')
                    b << "        units:unit units:db ;\n        lv2:minimum -144.0 ;\n        lv2:maximum 24.0 ;\n";
                else
                    b << "        lv2:portProperty lv2:toggled ;\n        lv2:minimum 0.0 ;\n"
                      << "        lv2:maximum 1.0 ;\n";
                writePort(out, first, b.str());
            }
        }
        // Every plug-in has this port, always last, so its index shifts with the number of
        // controls and meters. The designation lets a host find it without knowing the index.
        std::ostringstream b;
        b << "        a lv2:OutputPort , lv2:ControlPort ;\n"
          << "        lv2:index " << index++ << " ;\n        lv2:symbol \"latency\" ;\n"
          << "        lv2:name \"Latency\" ;\n        lv2:designation lv2:latency ;\n"
          << "        lv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
          << "        units:unit units:frame ;\n        lv2:minimum 0.0 ;\n        lv2:maximum 65536.0 ;\n";
        writePort(out, first, b.str());
        out << " .\n\n";
    }
}

// Values are tied to ports by symbol, so a saved preset does not depend on port numbers. A preset
// without values is still valid Turtle, as a semicolon may stand before the final dot.
void writePresets(std::ostream& out, const std::vector<Described>& all)
{
    out << kPrefixes;
    for (const Described& d : all) {
        for (const auto& [name, values] : d.presets) {
            out << "<" << presetUri(d, name) << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << d.entry->uri
                << "> ;\n    rdfs:label " << quoted(name) << " ;\n";
            for (size_t i = 0; i < values.size(); ++i)
                out << (i == 0 ? "    lv2:port [\n" : " , [\n") << "        lv2:symbol \""
                    << d.model.controls[i].symbol << "\" ;\n        pset:value " << number(values[i]) << "\n    ]";
            out << " .\n\n";
        }
    }
}

// Builds the whole text in memory, writes it to a neighbouring ".part" file and renames that over
// the target. A failure on the way leaves an existing target as it was, though the ".part" file
// may remain.
void writeFile(const std::string& path, void (*write)(std::ostream&, const std::vector<Described>&),
               const std::vector<Described>& all)
{
    std::ostringstream text;
    write(text, all);
    const std::string temp = path + ".part";
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f << text.str();
        // Flushing brings out write errors such as a full disk while they can still be reported; a
        // file that could not be opened fails this test too. The enclosing block closes the stream
        // before the rename.
        if (!f.flush())
            throw std::runtime_error("cannot write " + temp);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot rename " + temp + " to " + path);
}

} // namespace

// Returns 0 on success, 1 on any reported error and 2 on wrong usage. The module must be opened
// before the first gather, because createFilter fails until openModule has stored the class
// factory entry point.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: k3_lv2_ttl BUNDLE_DIR\n");
        return 2;
    }
    const std::string bundle = argv[1];
    try {
        if (const std::string e = openModule(bundle); !e.empty())
            throw std::runtime_error(e);
        // All components are gathered before the first file is written, so one that fails leaves
        // the bundle's files untouched.
        std::vector<Described> all;
        for (const ComponentEntry& c : components())
            all.push_back(gather(c));
        writeFile(bundle + "/k3.ttl", writePlugins, all);
        writeFile(bundle + "/presets.ttl", writePresets, all);
        // The manifest refers to the other two files and comes last: if writing either of them
        // throws, no new manifest is put in place.
        writeFile(bundle + "/manifest.ttl", writeManifest, all);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "k3_lv2_ttl: error: %s\n", e.what());
        return 1;
    }
    return 0;
}
