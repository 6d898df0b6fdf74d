// K3Module.cpp
#include "K3Module.h"

#include "IK3HostAccess.h"
#include "K3ClassIds.h"
#include "K3Params.h"

#include "com/ComApi.h"
#include "dshow/DShowGuids.h"
#include "mediaparams/MediaParams.h"
#include "win/WinApi.h"

#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>

namespace k3lv2 {

namespace {

using GetClassObjectFunc = HRESULT (*)(REFCLSID, REFIID, void**);
using RegisterServerFunc = HRESULT (*)();
using SetRegistryPathFunc = void (*)(const char*);

struct ModuleState {
    std::mutex lock;
    void* handle = nullptr;
    GetClassObjectFunc getClassObject = nullptr;
    std::string error;
};

ModuleState& moduleState()
{
    static ModuleState s;
    return s;
}

template <typename T>
T* query(IUnknown* unknown, REFIID iid)
{
    void* p = nullptr;
    if (unknown == nullptr || FAILED(unknown->QueryInterface(iid, &p)))
        return nullptr;
    return static_cast<T*>(p);
}

// Releases an interface pointer when the scope ends.
template <typename T>
struct Held {
    T* p;
    explicit Held(T* q) : p(q) {}
    ~Held()
    {
        if (p)
            p->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

std::string utf8(const char16_t* text, int units)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string out(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, units, out.data(), bytes, nullptr, nullptr);
    while (!out.empty() && out.back() == '\0')
        out.pop_back();
    return out;
}

std::string symbolFor(const std::string& paramName)
{
    std::string s = paramName.rfind("PARAM_", 0) == 0 ? paramName.substr(6) : paramName;
    for (char& c : s)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return s;
}

// The display text of every value of a toggle, from the media-parameter
// text block: label, units, then one text per value.
std::vector<std::string> valueTexts(IMediaParamInfo* info, uint32_t index, int32_t count)
{
    std::vector<std::string> out;
    LPWSTR block = nullptr;
    if (info->GetParamText(index, &block) != S_OK || block == nullptr)
        return out;
    const char16_t* p = block;
    for (int32_t field = 0; field < count + 2 && *p; ++field) {
        const char16_t* start = p;
        while (*p)
            ++p;
        if (field >= 2)
            out.push_back(utf8(start, int(p - start)));
        ++p;
    }
    CoTaskMemFree(block);
    return out;
}

} // namespace

const std::vector<ComponentEntry>& components()
{
    static const std::vector<ComponentEntry> all = {
        {"urn:k3:shuffler", "K3 Shuffler", "SpatialPlugin", &k3::CLSID_K3Shuffler, k3::kCodeNIDS},
        {"urn:k3:imager", "K3 Imager", "SpatialPlugin", &k3::CLSID_K3Imager, k3::kCodeNSHS},
        {"urn:k3:ms", "K3 MS Matrix", "UtilityPlugin", &k3::CLSID_K3MsMatrix, k3::kCodeMSXS},
    };
    return all;
}

const ComponentEntry* componentByUri(const char* uri)
{
    for (const ComponentEntry& c : components())
        if (uri != nullptr && std::string(uri) == c.uri)
            return &c;
    return nullptr;
}

std::string openModule(const std::string& bundlePath)
{
    ModuleState& s = moduleState();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.handle != nullptr)
        return {};
    std::string dir = bundlePath;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    const std::string path = dir + "K3.so";
    // The module and our shared libraries are linked to be bound in full at
    // load (-z now), so nothing on the audio path waits for the dynamic
    // linker. Lazy here only lets the libraries they use at set-up alone
    // (pugixml) bind what they call when they call it, instead of every
    // entry up front, each looked up through all of the host's libraries.
    void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (h == nullptr) {
        const char* e = dlerror();
        return "cannot open " + path + ": " + (e ? e : "unknown error");
    }
    auto getClassObject = reinterpret_cast<GetClassObjectFunc>(dlsym(h, "DllGetClassObject"));
    auto registerServer = reinterpret_cast<RegisterServerFunc>(dlsym(h, "DllRegisterServer"));
    auto setRegistryPath = reinterpret_cast<SetRegistryPathFunc>(dlsym(h, "K3SetRegistryPath"));
    if (getClassObject == nullptr || registerServer == nullptr || setRegistryPath == nullptr) {
        dlclose(h);
        return path + " is not the K3 module (entry points missing)";
    }
    // An in-memory database is private to this copy of the module and lives
    // with it; the host's environment and the user's file stay as they are.
    setRegistryPath(":memory:");
    if (const HRESULT hr = registerServer(); FAILED(hr)) {
        dlclose(h);
        char text[64];
        std::snprintf(text, sizeof text, "0x%08X", unsigned(hr));
        return "registering " + path + " failed: " + text;
    }
    // Kept open for the life of the process: filter objects may outlive any
    // one plug-in instance's view of them, and unloading buys nothing.
    s.handle = h;
    s.getClassObject = getClassObject;
    return {};
}

IUnknown* createFilter(const ComponentEntry& c, std::string* error)
{
    GetClassObjectFunc getClassObject = nullptr;
    {
        ModuleState& s = moduleState();
        std::lock_guard<std::mutex> guard(s.lock);
        getClassObject = s.getClassObject;
    }
    auto fail = [&](const char* what, HRESULT hr) -> IUnknown* {
        char text[128];
        std::snprintf(text, sizeof text, "%s failed: 0x%08X", what, unsigned(hr));
        if (error)
            *error = text;
        return nullptr;
    };
    if (getClassObject == nullptr)
        return fail("opening the module", E_UNEXPECTED);
    IClassFactory* factory = nullptr;
    HRESULT hr = getClassObject(*c.clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr) || factory == nullptr)
        return fail("DllGetClassObject", hr);
    IUnknown* filter = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    factory->Release();
    if (FAILED(hr) || filter == nullptr)
        return fail("creating the filter object", hr);
    return filter;
}

ComponentModel describe(IUnknown* filter)
{
    ComponentModel model;
    Held<IMediaParamInfo> info(query<IMediaParamInfo>(filter, IID_IMediaParamInfo));
    Held<IMediaParams> params(query<IMediaParams>(filter, IID_IMediaParams));
    Held<IK3HostAccess> access(query<IK3HostAccess>(filter, IID_IK3HostAccess));
    if (!info || !params || !access)
        return model;

    uint32_t paramCount = 0;
    access->GetParamCount(&paramCount);
    auto states = [&] {
        std::vector<int32_t> out(paramCount, 0);
        for (uint32_t i = 0; i < paramCount; ++i) {
            SK3ParamValue v{};
            access->GetParam(i, &v);
            out[i] = v.state;
        }
        return out;
    };

    DWORD count = 0;
    info->GetParamCount(&count);
    for (DWORD m = 0; m < count; ++m) {
        MP_PARAMINFO mp{};
        MP_DATA current = 0;
        if (info->GetParamInfo(m, &mp) != S_OK || params->GetParam(m, &current) != S_OK)
            continue;
        // The media-parameter list names controls, not parameters: moving
        // the control once shows which parameter it leads.
        const std::vector<int32_t> before = states();
        params->SetParam(m, current == 0.0f ? 1.0f : 0.0f);
        const std::vector<int32_t> after = states();
        params->SetParam(m, current);
        uint32_t lead = paramCount;
        for (uint32_t i = 0; i < paramCount && lead == paramCount; ++i)
            if (before[i] != after[i])
                lead = i;
        SK3ParamInfo pi{};
        if (lead == paramCount || access->GetParamInfo(lead, &pi) != S_OK || pi.numStates <= 0 || !pi.savable)
            continue;

        ControlPort port;
        port.param = lead;
        port.symbol = symbolFor(pi.name);
        port.name = utf8(mp.szLabel, -1);
        port.units = pi.units;
        port.numStates = pi.numStates;
        port.defaultState = pi.defaultState;
        port.toggle = mp.mpdMaxValue < 1000.0f;
        port.values.resize(size_t(pi.numStates));
        for (int32_t st = 0; st < pi.numStates; ++st)
            access->GetStateValue(lead, st, &port.values[size_t(st)]);
        if (port.toggle) {
            port.texts = valueTexts(info.p, m, pi.numStates);
        } else if (port.values.front() > 0.0 && port.numStates > 2) {
            // A logarithmic scale puts its middle state at the geometric mean.
            const double mid = port.values[size_t(port.numStates / 2)];
            const double geo = std::sqrt(port.values.front() * port.values.back());
            port.logarithmic = std::fabs(mid - geo) < 1e-6 * geo;
        }
        model.controls.push_back(std::move(port));
    }

    SK3MeterPeak peaks[2];
    model.meters = access->GetMeterPeaks(peaks) == S_OK;

    // The input mode (L/R or M/S into the matrix) and, where there are
    // meters, the meter mode: choices a user makes per insert, kept in the
    // saved state and the presets, but not automatable in the layout. A
    // component whose layout offers no control at all (the MS matrix: no
    // parameter reaches its fixed coefficients) gets no mode either.
    struct Mode {
        const char* name;
        bool needsMeters;
    };
    const bool hasControls = !model.controls.empty();
    for (const Mode mode : {Mode{"PARAM_MS_MODE", false}, Mode{"PARAM_VU_MODE", true}}) {
        if (!hasControls || (mode.needsMeters && !model.meters))
            continue;
        for (uint32_t i = 0; i < paramCount; ++i) {
            SK3ParamInfo pi{};
            if (access->GetParamInfo(i, &pi) != S_OK || std::string(pi.name) != mode.name)
                continue;
            if (pi.numStates <= 0 || !pi.savable)
                break;
            ControlPort port;
            port.param = i;
            port.symbol = symbolFor(pi.name);
            port.name = pi.label;
            port.units = pi.units;
            port.numStates = pi.numStates;
            port.defaultState = pi.defaultState;
            port.toggle = true;
            port.values.resize(size_t(pi.numStates));
            for (int32_t st = 0; st < pi.numStates; ++st)
                access->GetStateValue(i, st, &port.values[size_t(st)]);
            model.controls.push_back(std::move(port));
            break;
        }
    }
    return model;
}

std::vector<std::string> stateTexts(IUnknown* filter, const ControlPort& port)
{
    if (!port.texts.empty())
        return port.texts;
    std::vector<std::string> out;
    Held<IK3HostAccess> access(query<IK3HostAccess>(filter, IID_IK3HostAccess));
    SK3ParamValue was{};
    if (!access || access->GetParam(port.param, &was) != S_OK)
        return out;
    for (int32_t st = 0; st < port.numStates; ++st) {
        SK3ParamValue v{};
        access->SetParamState(port.param, st);
        access->GetParam(port.param, &v);
        out.emplace_back(v.text);
    }
    access->SetParamState(port.param, was.state);
    return out;
}

int32_t nearestState(const ControlPort& port, double v)
{
    int32_t best = 0;
    double bestDistance = INFINITY;
    for (int32_t s = 0; s < port.numStates; ++s) {
        const double d = std::fabs(port.values[size_t(s)] - v);
        if (d < bestDistance) {
            bestDistance = d;
            best = s;
        }
    }
    return best;
}

} // namespace k3lv2
