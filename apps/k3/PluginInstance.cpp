// PluginInstance.cpp
#include "PluginInstance.h"

#include "HostError.h"
#include "IGetPlugInCore.h"
#include "K3Params.h"
#include "ModuleRegistration.h"

#include "Algorithm.h"
#include "com/ComApi.h"
#include "dshow/DShowInterfaces.h"
#include "dshow/StaticFilterPreset.h"
#include "dshow/Stream.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace k3host {

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string hresultText(HRESULT hr)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

std::string utf8FromUtf16(const char16_t* s)
{
    std::string out;
    for (; *s; ++s) {
        uint32_t cp = *s;
        if (cp >= 0xD800 && cp <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t(s[1]) - 0xDC00);
            ++s;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string fourCCText(uint32_t code)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char((code >> (24 - 8 * i)) & 0xFF);
    return s;
}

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
                                         k3host::componentCode(component) + "): " + hresultText(hr) +
                                         " (try k3 register; module " + registeredModulePath(component) + ")");
    m_filter->QueryInterface(IID_IStaticFilterPreset, reinterpret_cast<void**>(&m_presets));
    m_filter->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&m_persist));
    m_filter->QueryInterface(IID_IGetPlugInCore, reinterpret_cast<void**>(&m_core));
    if (!m_presets || !m_persist || !m_core) {
        releaseAll();
        throw HostError(kExitModule, "the filter object lacks one of IStaticFilterPreset, IPersistStream, "
                                     "IGetPlugInCore");
    }
    SPlugInCore core{};
    m_core->GetPlugInCore(&core); // the record is filled even when no kernel is bound
    m_algorithm = core.algorithm;
    m_kernel = reinterpret_cast<const void*>(core.process);
    if (!m_algorithm) {
        releaseAll();
        throw HostError(kExitModule, "the filter object handed over no algorithm");
    }
}

PluginInstance::~PluginInstance() { releaseAll(); }

void PluginInstance::releaseAll()
{
    releaseInterface(m_core);
    releaseInterface(m_persist);
    releaseInterface(m_presets);
    releaseInterface(m_filter);
    m_algorithm = nullptr;
}

std::string PluginInstance::componentCode() const { return fourCCText(m_core->GetComponentCode()); }

std::string PluginInstance::algorithmName() const { return m_algorithm->GetAlgName(); }

std::vector<PresetInfo> PluginInstance::presets() const
{
    std::vector<PresetInfo> out;
    int count = 0;
    if (FAILED(m_presets->GetPresetCount(&count)))
        return out;
    for (int i = 0; i < count; ++i) {
        char16_t name[256] = {};
        if (m_presets->GetPresetName(i, name, 256) == 0)
            out.push_back({i, utf8FromUtf16(name)});
    }
    return out;
}

std::string PluginInstance::loadPreset(const std::string& nameOrIndex)
{
    const std::vector<PresetInfo> all = presets();
    const PresetInfo* chosen = nullptr;
    int index = -1;
    const char* end = nameOrIndex.data() + nameOrIndex.size();
    if (auto [p, ec] = std::from_chars(nameOrIndex.data(), end, index); ec == std::errc() && p == end) {
        for (const PresetInfo& pi : all)
            if (pi.index == index)
                chosen = &pi;
    } else {
        for (const PresetInfo& pi : all)
            if (lower(pi.name) == lower(nameOrIndex))
                chosen = &pi;
    }
    if (!chosen) {
        std::string names;
        for (const PresetInfo& pi : all)
            names += (names.empty() ? "" : ", ") + std::to_string(pi.index) + " \"" + pi.name + "\"";
        throw HostError(kExitName, "unknown preset '" + nameOrIndex + "' for " + componentCode() +
                                       " (see k3 presets; offered: " + names + ")");
    }
    const HRESULT hr = m_presets->LoadPreset(chosen->index);
    if (FAILED(hr))
        throw HostError(kExitFailed, "loading preset \"" + chosen->name + "\" failed: " + hresultText(hr));
    return chosen->name;
}

void PluginInstance::loadState(const std::string& path)
{
    if (::access(path.c_str(), R_OK) != 0)
        throw HostError(kExitInput, "cannot read state file '" + path + "': " + std::strerror(errno));
    CFileStream* stream = nullptr;
    HRESULT hr = CFileStream::Open(path, STGM_READ, &stream);
    if (FAILED(hr))
        throw HostError(kExitInput, "cannot read state file '" + path + "': " + hresultText(hr));
    // The object answers S_OK for a version it does not know and ignores a
    // chunk it does not recognise; look at the header first so that a file
    // that is not a K3 state is an error, not a silent no-op.
    int version = -1;
    hr = ReadPersistHeader(stream, &version);
    if (FAILED(hr) || (version != 0 && version != 2)) {
        stream->Release();
        throw HostError(kExitInput, "'" + path + "' is not a K3 state file (saved with k3 process --save-state)");
    }
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    hr = m_persist->Load(stream);
    stream->Release();
    if (FAILED(hr))
        throw HostError(kExitInput, "loading state file '" + path + "' failed: " + hresultText(hr));
}

void PluginInstance::saveState(const std::string& path)
{
    CFileStream* stream = nullptr;
    HRESULT hr = CFileStream::Open(path, STGM_WRITE | STGM_CREATE, &stream);
    if (FAILED(hr))
        throw HostError(kExitOutput, "cannot write state file '" + path + "': " + hresultText(hr));
    hr = m_persist->Save(stream, TRUE);
    if (SUCCEEDED(hr))
        hr = stream->Commit(0);
    stream->Release();
    if (FAILED(hr))
        throw HostError(kExitOutput, "saving the state to '" + path + "' failed: " + hresultText(hr));
}

std::vector<ParamInfo> PluginInstance::params() const
{
    std::vector<ParamInfo> out;
    const EPluginSetup setup = m_algorithm->GetActiveSetup();
    for (int i = 0; i < m_algorithm->GetNumParams(); ++i) {
        const sCONTROL_PARAM* p = m_algorithm->GetParam(i);
        if (!p)
            continue;
        ParamInfo info;
        info.index = i;
        info.name = p->name;
        info.label = p->label;
        info.units = p->units;
        info.numStates = p->NumStates();
        if (info.numStates > 0) {
            info.minimum = p->StateToRealWorld(0);
            info.maximum = p->StateToRealWorld(info.numStates - 1);
        }
        info.state = p->state[setup];
        info.realWorld = p->realWorld[setup];
        info.text = p->valueString;
        info.savable = p->IsSavable();
        out.push_back(std::move(info));
    }
    return out;
}

int PluginInstance::findParam(const std::string& nameOrLabel) const
{
    const std::string wanted = lower(nameOrLabel);
    for (int i = 0; i < m_algorithm->GetNumParams(); ++i) {
        const sCONTROL_PARAM* p = m_algorithm->GetParam(i);
        if (p && (lower(p->name) == wanted || (!p->label.empty() && lower(p->label) == wanted)))
            return i;
    }
    // PARAM_ is the resource's prefix; "width" should find PARAM_WIDTH too.
    for (int i = 0; i < m_algorithm->GetNumParams(); ++i) {
        const sCONTROL_PARAM* p = m_algorithm->GetParam(i);
        if (p && lower(p->name) == "param_" + wanted)
            return i;
    }
    throw HostError(kExitName, "unknown parameter '" + nameOrLabel + "' (see k3 params)");
}

void PluginInstance::setState(int param, const std::string& stateText)
{
    const sCONTROL_PARAM* p = m_algorithm->GetParam(param);
    int32_t state = 0;
    const char* end = stateText.data() + stateText.size();
    auto [ptr, ec] = std::from_chars(stateText.data(), end, state);
    if (ec != std::errc() || ptr != end)
        throw HostError(kExitUsage, "--state " + p->name + " expects a whole number, got '" + stateText + "'");
    if (p->NumStates() <= 0)
        throw HostError(kExitName, p->name + " has no state to set");
    if (state < 0 || state >= p->NumStates())
        throw HostError(kExitName, "state " + stateText + " is out of range for " + p->name + " (0.." +
                                       std::to_string(p->NumStates() - 1) + ")");
    m_algorithm->UpdateParam(short(param), state);
}

void PluginInstance::setValue(int param, const std::string& valueText)
{
    const sCONTROL_PARAM* p = m_algorithm->GetParam(param);
    char* endp = nullptr;
    errno = 0;
    const double v = std::strtod(valueText.c_str(), &endp);
    if (valueText.empty() || *endp != '\0' || errno == ERANGE || !std::isfinite(v))
        throw HostError(kExitUsage, "--set " + p->name + " expects a number, got '" + valueText + "'");
    const int32_t n = p->NumStates();
    if (n <= 0)
        throw HostError(kExitName, p->name + " has no value to set");
    // Whatever the scale, the nearest state is the one whose real-world value
    // lies closest; 1001 conversions cost nothing here.
    const double lo = std::min(p->StateToRealWorld(0), p->StateToRealWorld(n - 1));
    const double hi = std::max(p->StateToRealWorld(0), p->StateToRealWorld(n - 1));
    const double slack = 0.5 * std::fabs(p->scale.resolution) + 1e-9 * std::max(1.0, std::fabs(hi));
    if (v < lo - slack || v > hi + slack)
        throw HostError(kExitName, "value " + valueText + " is out of range for " + p->name + " (" + realText(lo) +
                                       " .. " + realText(hi) + (p->units.empty() ? "" : " " + p->units) + ")");
    int32_t best = 0;
    double bestDist = INFINITY;
    for (int32_t s = 0; s < n; ++s) {
        const double d = std::fabs(p->StateToRealWorld(s) - v);
        if (d < bestDist) {
            bestDist = d;
            best = s;
        }
    }
    m_algorithm->UpdateParam(short(param), best);
}

void PluginInstance::setBypass(bool bypass) { m_core->SetBypass(bypass ? 1 : 0); }

void PluginInstance::refreshDisplay() { m_algorithm->DoIdle(1); }

bool PluginInstance::meterPeaks(ChannelPeak peaks[2]) const
{
    if (m_component == Component::MsMatrix)
        return false;
    const EPluginSetup setup = m_algorithm->GetActiveSetup();
    const int meters[2] = {k3::PARAM_OUT_VU_L, k3::PARAM_OUT_VU_R};
    const int clips[2] = {k3::PARAM_CLIP_L, k3::PARAM_CLIP_R};
    for (int c = 0; c < 2; ++c) {
        const sCONTROL_PARAM* m = m_algorithm->GetParam(meters[c]);
        const sCONTROL_PARAM* o = m_algorithm->GetParam(clips[c]);
        if (!m || !o)
            return false;
        peaks[c].heldDb = m->realWorld[setup];
        peaks[c].over = std::trunc(o->realWorld[setup]) != 0.0;
    }
    return true;
}

bool PluginInstance::graphPoints(FieldPoint points[5])
{
    if (m_component == Component::MsMatrix)
        return false;
    const EPluginSetup setup = m_algorithm->GetActiveSetup();
    m_algorithm->DoIdle(1);
    sCONTROL_PARAM* g = m_algorithm->GetParam(k3::PARAM_GRAPH);
    if (!g || g->GetGraphSize(setup) < 5 * 2 * sizeof(int32_t))
        return false;
    const uint8_t* data = g->GetGraph(setup);
    for (int i = 0; i < 5; ++i) {
        int32_t hv[2];
        std::memcpy(hv, data + i * sizeof hv, sizeof hv);
        points[i] = {hv[0], hv[1]};
    }
    return true;
}

} // namespace k3host
