// PluginInstance.cpp
#include "PluginInstance.h"

#include "HostError.h"
#include "IGetPlugInCore.h"
#include "IK3HostAccess.h"
#include "ModuleRegistration.h"
#include "SavedState.h"
#include "TextCase.h"

#include "com/ComApi.h"
#include "com/HResultNames.h"
#include "dshow/DShowInterfaces.h"
#include "dshow/StaticFilterPreset.h"
#include "dshow/Stream.h"
#include "mediaparams/MediaParams.h"
#include "win/WinApi.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace k3host {

namespace {

// A preset name as the module gives it (UTF-16) in k3's UTF-8.
std::string utf8(const char16_t* text)
{
    // A length of -1 makes the count include the terminator: "ab" needs 3 bytes, an empty text 1,
    // and a failed conversion answers 0. So 1 or less means there is nothing to convert.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1)
        return "";
    std::string out(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    out.pop_back(); // the terminator
    return out;
}

// Nulls the pointer after releasing it, so releaseAll can run on a partly filled object and can be
// repeated without a double release.
template <typename T>
void releaseInterface(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

std::string realText(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

MP_CURVE_TYPE curveType(Curve c)
{
    switch (c) {
    case Curve::Jump: return MP_CURVE_JUMP;
    case Curve::Linear: return MP_CURVE_LINEAR;
    case Curve::Square: return MP_CURVE_SQUARE;
    case Curve::InverseSquare: return MP_CURVE_INVSQUARE;
    case Curve::Sine: return MP_CURVE_SINE;
    }
    // Reached only by a value outside the enumerators handled above, which is then treated as
    // linear.
    return MP_CURVE_LINEAR;
}

} // namespace

PluginInstance::PluginInstance(Component component) : m_component(component)
{
    const CLSID& clsid = componentClassId(component);
    // IBaseFilter first, as every DirectShow host asks: that query binds the
    // algorithm for native processing.
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&m_filter));
    if (FAILED(hr))
        throw HostError(kExitModule, std::string("cannot create the ") + componentDisplayName(component) + " (" +
                                         codeText(k3host::componentCode(component)) + "): " + HResultText(hr) +
                                         " (try k3 register; module " + registeredModulePath(component) + ")");
    // The results are not looked at one by one: a missing interface shows as a null pointer in the
    // test below. From there on the other methods use these pointers without checking them.
    m_filter->QueryInterface(IID_IStaticFilterPreset, reinterpret_cast<void**>(&m_presets));
    m_filter->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&m_persist));
    m_filter->QueryInterface(IID_IGetPlugInCore, reinterpret_cast<void**>(&m_core));
    m_filter->QueryInterface(IID_IK3HostAccess, reinterpret_cast<void**>(&m_access));
    m_filter->QueryInterface(IID_IMediaParamInfo, reinterpret_cast<void**>(&m_mpInfo));
    m_filter->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&m_mp));
    if (!m_presets || !m_persist || !m_core || !m_access || !m_mpInfo || !m_mp) {
        // The destructor does not run when the constructor throws, so whatever was obtained is
        // given back here.
        releaseAll();
        throw HostError(kExitModule, "the filter object lacks one of IStaticFilterPreset, IPersistStream, "
                                     "IGetPlugInCore, IK3HostAccess, IMediaParamInfo, IMediaParams");
    }
    // Needs m_access and m_mpInfo, so it comes after the null test.
    mapMediaParams();
    // Only the kernel's address is taken from the core record, to tell which
    // library the module bound; the record is filled even when none is.
    SPlugInCore core{};
    m_core->GetPlugInCore(&core);
    m_kernel = reinterpret_cast<const void*>(core.process);
}

PluginInstance::~PluginInstance() { releaseAll(); }

// Lets go of the interfaces in the reverse of the order they were obtained, the filter itself
// last.
void PluginInstance::releaseAll()
{
    releaseInterface(m_mp);
    releaseInterface(m_mpInfo);
    releaseInterface(m_access);
    releaseInterface(m_core);
    releaseInterface(m_persist);
    releaseInterface(m_presets);
    releaseInterface(m_filter);
}

// The module names the media parameter that automates each parameter; -1
// (or no answer) leaves it unmapped, and k3 neither sets nor automates it
// through the media parameters.
void PluginInstance::mapMediaParams()
{
    uint32_t count = 0;
    m_access->GetParamCount(&count);
    DWORD mpCount = 0;
    m_mpInfo->GetParamCount(&mpCount);
    // Indexed by media parameter, not by k3's parameter index. An entry whose info cannot be read
    // stays 0, which makes curveOffered answer false for every curve.
    m_mediaCaps.assign(mpCount, 0);
    for (DWORD m = 0; m < mpCount; ++m) {
        MP_PARAMINFO mi{};
        if (m_mpInfo->GetParamInfo(m, &mi) == S_OK)
            m_mediaCaps[m] = mi.mopCaps;
    }
    m_mediaIndex.assign(count, -1);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t m = -1;
        // The upper bound matters as much as the sign: an index at or past mpCount is dropped, so
        // every mapped index is also a valid index into m_mediaCaps.
        if (m_access->GetMediaParamIndex(i, &m) == S_OK && m >= 0 && DWORD(m) < mpCount)
            m_mediaIndex[i] = int(m);
    }
}

std::string PluginInstance::componentCode() const { return codeText(m_core->GetComponentCode()); }

std::string PluginInstance::algorithmName() const
{
    // Zeroed first, so a call that writes nothing yields an empty name.
    char name[kK3HostTextChars] = {};
    m_access->GetAlgorithmName(name, sizeof name);
    return name;
}

std::vector<PresetInfo> PluginInstance::presets() const
{
    std::vector<PresetInfo> out;
    int count = 0;
    if (FAILED(m_presets->GetPresetCount(&count)))
        return out;
    // A preset whose name cannot be read is left out, but the others keep the module's index. If
    // number 1 of three fails, the list holds 0 and 2, so its positions must not be used as preset
    // numbers.
    for (int i = 0; i < count; ++i) {
        char16_t name[256] = {};
        if (m_presets->GetPresetName(i, name, 256) == 0)
            out.push_back({i, utf8(name)});
    }
    return out;
}

std::string PluginInstance::loadPreset(const std::string& nameOrIndex)
{
    const std::vector<PresetInfo> all = presets();
    const PresetInfo* chosen = nullptr;
    int index = -1;
    const char* end = nameOrIndex.data() + nameOrIndex.size();
    // A text counts as an index only if all of it parses as an int: "3" is one, while "3 Bands"
    // stops early and is looked up as a name. A number that matches no index is not retried as a
    // name.
    if (auto [p, ec] = std::from_chars(nameOrIndex.data(), end, index); ec == std::errc() && p == end) {
        for (const PresetInfo& pi : all)
            if (pi.index == index)
                chosen = &pi;
    } else {
        // Case is ignored. The loop runs to the end, so of several names that match, the last is
        // taken.
        for (const PresetInfo& pi : all)
            if (lowerCase(pi.name) == lowerCase(nameOrIndex))
                chosen = &pi;
    }
    if (!chosen) {
        std::string names;
        for (const PresetInfo& pi : all)
            names += (names.empty() ? "" : ", ") + std::to_string(pi.index) + " \"" + pi.name + "\"";
        throw HostError(kExitName, "unknown preset '" + nameOrIndex + "' for " + componentCode() +
                                       " (see k3 presets; offered: " + names + ")");
    }
    // chosen points into the local list, which lives until the return, and carries the module's
    // own index.
    const HRESULT hr = m_presets->LoadPreset(chosen->index);
    if (FAILED(hr))
        throw HostError(kExitFailed, "loading preset \"" + chosen->name + "\" failed: " + HResultText(hr));
    return chosen->name;
}

namespace {

// A state file's bytes. Every state k3 or the module writes is a few
// kilobytes; anything far larger is not one, and is not read into memory.
std::vector<uint8_t> readStateFile(const std::string& path)
{
    constexpr off_t kMaxStateBytes = 1 << 20;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw HostError(kExitInput, "cannot read state file '" + path + "': " + std::strerror(errno));
    struct stat st {};
    // Problems are collected here instead of thrown, so that the descriptor is closed in one
    // place. The error text is taken at once because close may change errno.
    std::string failure;
    if (::fstat(fd, &st) != 0)
        failure = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        failure = "it is a directory";
    else if (S_ISREG(st.st_mode) && st.st_size > kMaxStateBytes)
        failure = "it is not a K3 state file (larger than 1 MiB)";
    // The size limit is applied again while reading, because st_size says nothing useful for a
    // pipe and a regular file may grow after fstat. A file of exactly 1048576 bytes is still
    // accepted.
    std::vector<uint8_t> bytes;
    while (failure.empty()) {
        uint8_t buf[4096];
        const ssize_t got = ::read(fd, buf, sizeof buf);
        // A signal interrupted the read before any data came; the read is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failure = std::strerror(errno);
        else if (got == 0)
            break;
        else if (bytes.size() + size_t(got) > size_t(kMaxStateBytes))
            failure = "it is not a K3 state file (larger than 1 MiB)";
        else
            bytes.insert(bytes.end(), buf, buf + got);
    }
    ::close(fd);
    if (!failure.empty())
        throw HostError(kExitInput, "cannot read state file '" + path + "': " + failure);
    return bytes;
}

std::string stateProblemText(const std::string& path, const StateProblem& p)
{
    switch (p.kind) {
    case StateProblem::NotAState:
        return "'" + path + "' is not a K3 state file (saved with k3 process --save-state)" +
               (p.detail.empty() ? "" : ": " + p.detail);
    case StateProblem::Truncated: return "state file '" + path + "' is truncated: " + p.detail;
    default: return "state file '" + path + "' is damaged: " + p.detail;
    }
}

// A four-character code for a message: as text when it is printable.
std::string codeForMessage(uint32_t code)
{
    const std::string text = codeText(code);
    // One unprintable character is enough to show the whole code as eight hex digits, so control
    // bytes do not reach the terminal.
    for (char c : text)
        if (!std::isprint(static_cast<unsigned char>(c))) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", code);
            return hex;
        }
    return "'" + text + "'";
}

} // namespace

// The name, state count and savable flag of each parameter, in the order params() gives;
// readStateSettings and setupsDiffer work against this list.
std::vector<StateParam> PluginInstance::stateParams() const
{
    std::vector<StateParam> out;
    for (const ParamInfo& p : params())
        out.push_back({p.name, p.numStates, p.savable});
    return out;
}

// Reads the module's settings by having it save into memory and parsing that stream with the same
// readers loadState uses for files. The second reader runs only if the first found no problem.
StateSetups PluginInstance::currentSetups(const std::vector<StateParam>& params) const
{
    CMemoryStream stream;
    // FALSE leaves the module's dirty flag alone, since this is a look at the state and not a
    // save; saveState passes TRUE.
    HRESULT hr = m_persist->Save(&stream, FALSE);
    if (FAILED(hr))
        throw HostError(kExitFailed, "the " + componentCode() + " component cannot save its state: " + HResultText(hr));
    StateStream saved;
    StateSetups setups;
    StateProblem p = readStateStream(stream.Data(), saved);
    if (!p)
        p = readStateSettings(saved, params, setups);
    if (p)
        throw HostError(kExitFailed, "the " + componentCode() + " component saves a state k3 cannot read back: " +
                                         (p.detail.empty() ? "not a K3 state" : p.detail));
    return setups;
}

// Works in three stages: check the file without touching the module, load it, then compare what
// the module now holds with what was expected. A failure in the first stage leaves the plug-in's
// settings as they were.
void PluginInstance::loadState(const std::string& path)
{
    const std::vector<uint8_t> bytes = readStateFile(path);
    // The module answers S_OK for a stream it skips and applies nothing:
    // the layout and the settings are checked here first, so that a file
    // that is not a state, is cut short or damaged fails with its reason.
    StateStream stream;
    StateSetups settings;
    const std::vector<StateParam> sp = stateParams();
    StateProblem p = readStateStream(bytes, stream);
    // Only version 2 streams are compared by component code; others go straight on to the settings
    // check. A known code of another component gets its own message, and an unknown one becomes a
    // Damaged problem, which skips reading the settings.
    if (!p && stream.version == 2) {
        // The module would load another component's settings as its own
        // wherever the parameters have the same count.
        const uint32_t ours = m_core->GetComponentCode();
        if (stream.componentCode != ours) {
            if (const auto other = componentFromName(codeText(stream.componentCode)))
                throw HostError(kExitInput, "state file '" + path + "' was saved by the " +
                                                componentDisplayName(*other) + " (" + codeText(stream.componentCode) +
                                                "), not the " + componentDisplayName(m_component) + " (" +
                                                codeText(ours) + ")");
            p = {StateProblem::Damaged,
                 "its chunk names no K3 component (" + codeForMessage(stream.componentCode) + ")"};
        }
    }
    if (!p)
        p = readStateSettings(stream, sp, settings);
    if (p)
        throw HostError(kExitInput, stateProblemText(path, p));

    // Must be taken before Load replaces the settings, because expectedSetups needs both the
    // file's content and the earlier state.
    const StateSetups before = currentSetups(sp);
    CMemoryStream in(bytes);
    const HRESULT hr = m_persist->Load(&in);
    // Stricter than FAILED: a success code other than S_OK also counts as not loaded.
    if (hr != S_OK)
        throw HostError(kExitInput, "loading state file '" + path + "' failed: " + HResultText(hr));
    // What the module holds now must be what the file says: its own stream,
    // read back, is the proof that the settings arrived.
    const std::string differs = setupsDiffer(expectedSetups(stream, settings, before), currentSetups(sp), sp);
    if (!differs.empty())
        throw HostError(kExitInput, "state file '" + path + "' was not applied: after loading it, " + differs);
}

// path is where the bytes go and shownName is what messages call it. The panel passes a temporary
// path with the name the user typed, so errors mention the file the user knows.
void PluginInstance::saveState(const std::string& path, const std::string& shownName)
{
    CFileStream* stream = nullptr;
    HRESULT hr = CFileStream::Open(path, STGM_WRITE | STGM_CREATE, &stream);
    if (FAILED(hr))
        throw HostError(kExitOutput, "cannot write state file '" + shownName + "': " + HResultText(hr));
    hr = m_persist->Save(stream, TRUE);
    // Commit runs only after a good Save, and its result takes the place of hr. The stream is
    // released on both outcomes before the error is thrown.
    if (SUCCEEDED(hr))
        hr = stream->Commit(0);
    stream->Release();
    if (FAILED(hr))
        throw HostError(kExitOutput, "saving the state to '" + shownName + "' failed: " + HResultText(hr));
}

// Built afresh from the module on each call, so state, value and text are current at that moment;
// a ParamInfo kept across a change is out of date.
std::vector<ParamInfo> PluginInstance::params() const
{
    std::vector<ParamInfo> out;
    uint32_t count = 0;
    m_access->GetParamCount(&count);
    for (uint32_t i = 0; i < count; ++i) {
        SK3ParamInfo p{};
        SK3ParamValue v{};
        // A parameter that cannot be read is skipped, so an entry's position may differ from its
        // index. Callers should match on info.index, as param() does.
        if (m_access->GetParamInfo(i, &p) != S_OK || m_access->GetParam(i, &v) != S_OK)
            continue;
        ParamInfo info;
        info.index = int(i);
        info.name = p.name;
        info.label = p.label;
        info.units = p.units;
        info.numStates = p.numStates;
        info.minimum = p.minimum;
        info.maximum = p.maximum;
        info.resolution = p.resolution;
        info.state = v.state;
        info.realWorld = v.realWorld;
        info.text = v.text;
        info.savable = p.savable != 0;
        info.mediaParam = i < m_mediaIndex.size() ? m_mediaIndex[i] : -1;
        out.push_back(std::move(info));
    }
    return out;
}

// Full names and labels are tried over all parameters before the prefix rule, so an exact match
// wins whatever its position. An empty label is never compared, or an empty search text would
// match every unlabelled parameter.
int PluginInstance::findParam(const std::string& nameOrLabel) const
{
    const std::vector<ParamInfo> all = params();
    const std::string wanted = lowerCase(nameOrLabel);
    for (const ParamInfo& p : all)
        if (lowerCase(p.name) == wanted || (!p.label.empty() && lowerCase(p.label) == wanted))
            return p.index;
    // PARAM_ is the resource's prefix; "width" should find PARAM_WIDTH too.
    for (const ParamInfo& p : all)
        if (lowerCase(p.name) == "param_" + wanted)
            return p.index;
    throw HostError(kExitName, "unknown parameter '" + nameOrLabel + "' (see k3 params)");
}

// Looks the parameter up by its index, not its list position, and returns a copy, since the list
// is a temporary that ends with the loop.
ParamInfo PluginInstance::param(int index) const
{
    for (ParamInfo& p : params())
        if (p.index == index)
            return p;
    throw HostError(kExitName, "no parameter " + std::to_string(index) + " (see k3 params)");
}

void PluginInstance::setState(int index, const std::string& stateText)
{
    const ParamInfo p = param(index);
    int32_t state = 0;
    const char* end = stateText.data() + stateText.size();
    // The whole text must be a decimal integer: "3.0", "+3", " 3" and a number too large for
    // int32_t are all usage errors.
    auto [ptr, ec] = std::from_chars(stateText.data(), end, state);
    if (ec != std::errc() || ptr != end)
        throw HostError(kExitUsage, "--state " + p.name + " expects a whole number, got '" + stateText + "'");
    if (p.numStates <= 0)
        throw HostError(kExitName, p.name + " has no state to set");
    // With 4 states the valid range is 0..3. A malformed text exits as a usage error, a
    // well-formed number out of range as a name error.
    if (state < 0 || state >= p.numStates)
        throw HostError(kExitName, "state " + stateText + " is out of range for " + p.name + " (0.." +
                                       std::to_string(p.numStates - 1) + ")");
    changeState(p, state);
}

void PluginInstance::setValue(int index, const std::string& valueText)
{
    const ParamInfo p = param(index);
    char* endp = nullptr;
    errno = 0;
    const double v = std::strtod(valueText.c_str(), &endp);
    // An empty text needs its own test, as strtod then leaves endp on the terminator. For "abc"
    // endp stays at the a; "1e999" sets ERANGE; "nan" and "inf" parse but are not finite.
    if (valueText.empty() || *endp != '\0' || errno == ERANGE || !std::isfinite(v))
        throw HostError(kExitUsage, "--set " + p.name + " expects a number, got '" + valueText + "'");
    if (p.numStates <= 0)
        throw HostError(kExitName, p.name + " has no value to set");
    std::string range;
    // The user's value is turned into a state first, so what gets set is the closest state's value
    // and not necessarily the number typed.
    const std::optional<int32_t> state = nearestState(p, v, &range);
    if (!state)
        throw HostError(kExitName, "value " + valueText + " is out of range for " + p.name + " (" + range + ")");
    changeState(p, *state);
}

// Answers the state closest to v, or nothing when there are no states or v lies outside the range.
// In the second case *range, if given, gets the limits for a message.
std::optional<int32_t> PluginInstance::nearestState(const ParamInfo& p, double v, std::string* range) const
{
    const int32_t n = p.numStates;
    if (n <= 0)
        return std::nullopt;
    // Whatever the scale, the nearest state is the one whose real-world value
    // lies closest; 1001 conversions cost nothing here.
    std::vector<double> values(size_t(n), 0.0);
    for (int32_t s = 0; s < n; ++s)
        m_access->GetStateValue(uint32_t(p.index), s, &values[size_t(s)]);
    // The scale may run downwards, so the limits are sorted here. Taking only the first and last
    // values relies on the extremes lying at the ends.
    const double lo = std::min(values.front(), values.back());
    const double hi = std::max(values.front(), values.back());
    // Half a resolution step of tolerance, plus a little for rounding. On a scale of 0 to 100 with
    // resolution 0.1 it is 0.05 + 0.0000001, so 100.04 is accepted and lands on the nearest state,
    // while 100.06 is refused.
    const double slack = 0.5 * std::fabs(p.resolution) + 1e-9 * std::max(1.0, std::fabs(hi));
    if (!std::isfinite(v) || v < lo - slack || v > hi + slack) {
        if (range)
            *range = realText(lo) + " .. " + realText(hi) + (p.units.empty() ? "" : " " + p.units);
        return std::nullopt;
    }
    int32_t best = 0;
    double bestDist = INFINITY;
    for (int32_t s = 0; s < n; ++s) {
        const double d = std::fabs(values[size_t(s)] - v);
        // Strictly less, so a tie keeps the lower state: with values 0, 1 and 2, a v of 1.5 gives
        // state 1.
        if (d < bestDist) {
            bestDist = d;
            best = s;
        }
    }
    return best;
}

bool PluginInstance::curveOffered(const ParamInfo& p, Curve curve) const
{
    // The sign test comes first because an unmapped parameter has -1, which the cast would turn
    // into a huge index. The curve constants are single bits, so one can be tested directly
    // against the capability mask.
    return p.mediaParam >= 0 && size_t(p.mediaParam) < m_mediaCaps.size() &&
           (m_mediaCaps[size_t(p.mediaParam)] & MP_CAPS(curveType(curve))) != 0;
}

// Expects a parameter with a media parameter: the index is cast to DWORD without a test here, and
// -1 is not a valid one. Segments are handed over in the given order in a single call.
void PluginInstance::addEnvelope(const ParamInfo& p, const std::vector<EnvelopeSegment>& segments)
{
    std::vector<MP_ENVELOPE_SEGMENT> mp;
    for (const EnvelopeSegment& e : segments) {
        MP_ENVELOPE_SEGMENT s{};
        s.rtStart = e.start;
        s.rtEnd = e.end;
        // A state is its own media-parameter value.
        s.valStart = float(e.fromState);
        s.valEnd = float(e.toState);
        s.iCurve = curveType(e.curve);
        // Current and Neutral ask for the segment to begin at the parameter's current or neutral
        // value instead of valStart; any other choice uses valStart as given.
        s.flags = e.begin == SegmentBegin::Current   ? MPF_ENVLP_BEGIN_CURRENTVAL
                  : e.begin == SegmentBegin::Neutral ? MPF_ENVLP_BEGIN_NEUTRALVAL
                                                     : MPF_ENVLP_STANDARD;
        mp.push_back(s);
    }
    const HRESULT hr = m_mp->AddEnvelope(DWORD(p.mediaParam), DWORD(mp.size()), mp.data());
    if (hr != S_OK)
        throw HostError(kExitFailed, "the plug-in refused the envelope of " + p.name + ": " + HResultText(hr));
}

// As a host sets a parameter: through its media parameter (a state is its
// own value there), so the control and the panel follow; the parameters
// that are not automatable through the module's own access.
void PluginInstance::changeState(const ParamInfo& p, int32_t state)
{
    // setState and setValue both end here with a state they have already checked against
    // numStates, so no range test is repeated. The two routes take different indices: the media
    // parameter's in one, k3's own in the other.
    const HRESULT hr = p.mediaParam >= 0 ? m_mp->SetParam(DWORD(p.mediaParam), MP_DATA(state))
                                         : m_access->SetParamState(uint32_t(p.index), state);
    if (hr != S_OK)
        throw HostError(kExitFailed, "setting " + p.name + " to state " + std::to_string(state) +
                                         " failed: " + HResultText(hr));
}

void PluginInstance::setBypass(bool bypass) { m_core->SetBypass(bypass ? 1 : 0); }

void PluginInstance::refreshDisplay() { m_access->RefreshDisplay(); }

// Probes by asking for the peaks and throwing them away; meterPeaks makes the same call, so the
// two agree on what counts as having meters.
bool PluginInstance::hasMeters() const
{
    SK3MeterPeak held[2];
    return m_access->GetMeterPeaks(held) == S_OK;
}

bool PluginInstance::meterPeaks(ChannelPeak peaks[2]) const
{
    SK3MeterPeak held[2];
    if (m_access->GetMeterPeaks(held) != S_OK)
        return false;
    // Reached only on success, so after a false answer the caller's array is unchanged.
    for (int c = 0; c < 2; ++c)
        peaks[c] = {held[c].heldDb, held[c].over != 0};
    return true;
}

// Refreshes the display before reading, so the points belong to the current settings; this is why
// the method is not const. On false, points is left untouched.
bool PluginInstance::graphPoints(FieldPoint points[5])
{
    m_access->RefreshDisplay();
    SK3FieldPoint graph[kK3FieldPoints];
    if (m_access->GetFieldPoints(graph) != S_OK)
        return false;
    for (uint32_t i = 0; i < kK3FieldPoints; ++i)
        points[i] = {graph[i].h, graph[i].v};
    return true;
}

} // namespace k3host
