// K3Lv2.cpp - the K3 components as LV2 plug-ins. One instance is one K3
// filter object created through the module's class factory; audio goes
// through IDirectProcess, parameters and meters through IK3HostAccess (changes
// through its streaming setter), state through IPersistStream. Nothing of the
// signal path is computed here.
#include "K3Lv2Instance.h"
#include "K3Module.h"

#include "IDirectProcess.h"
#include "IK3HostAccess.h"
#include "IZerlaAlgorithm.h"

#include "dshow/DShowGuids.h"
#include "dshow/PersistStream.h"
#include "dshow/Stream.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

using namespace k3lv2;

// A parameter moves from its old state to its new one in steps, one at the
// start of every sub-block of this many frames, over about kRampSeconds.
constexpr uint32_t kStepFrames = 32;
constexpr double kRampSeconds = 0.020;
constexpr char kStateKey[] = "urn:k3:state#persistStream";
// The meters' ballistics are made for the panel's display refresh every
// 80 ms; the adapter refreshes them as often in audio time, whatever the
// host's block size. The kernel keeps the highest level since its last
// reading, so no peak falls between two refreshes.
constexpr double kMeterRefreshSeconds = 0.080;
// Port indices: audio in L R, out L R, then the controls.
constexpr uint32_t kInL = 0, kOutL = 2, kControlPorts = 4;

struct Control {
    const ControlPort* port = nullptr;
    uint32_t index = 0;           // in port order
    float last = NAN;             // the port value last taken
    int32_t current = 0;          // the state the module holds
    int32_t from = 0;             // ramp start
    int32_t target = 0;
    uint32_t step = 0;            // steps taken; ramp active while step < steps
    uint32_t steps = 0;
};

struct Instance : InstanceView {
    const ComponentEntry* entry = nullptr;
    IDirectProcess* direct = nullptr;
    IPersistStream* persist = nullptr;
    IK3HostAccess* access = nullptr;
    IZerlaAlgorithm* algorithm = nullptr;
    ComponentModel model;
    // Sized once at instantiation: run() never grows anything.
    std::vector<Control> controls;
    std::unique_ptr<std::atomic<int32_t>[]> published; // the view's `applied`
    // States gathered for the module (applyState), one slot per control.
    std::unique_ptr<uint32_t[]> pendingParams;
    std::unique_ptr<int32_t[]> pendingStates;
    uint32_t pending = 0;
    // The host's buffer of every port, by port index (the Turtle's order:
    // audio in L R, out L R, the controls, the meters' outputs when the
    // component has meters, latency last). Hosts such as ffmpeg connect every
    // port before every run, so connecting is one store.
    std::vector<float*> ports;
    uint32_t meterPorts = 0; // index of peak_l; then peak_r, over_l, over_r
    uint32_t latencyPort = 0;
    uint32_t rampSteps = 1;
    uint32_t meterRefreshFrames = 1;
    uint32_t sinceMeterRefresh = 0; // frames processed since the meters were refreshed
    float heldPeak[2] = {-144.0f, -144.0f}; // as the last refresh left them
    float overLight[2] = {};
    uint32_t phase = 0; // frames since the last step boundary
    // Nothing has been heard since activation or a state restore: the ports'
    // values apply at once, without a ramp from settings nobody heard.
    bool fresh = true;
    LV2_URID stateKey = 0;
    LV2_URID chunkType = 0;

    ~Instance()
    {
        for (IUnknown* p : {static_cast<IUnknown*>(algorithm), static_cast<IUnknown*>(access),
                            static_cast<IUnknown*>(persist), static_cast<IUnknown*>(direct),
                            filter})
            if (p)
                p->Release();
    }
};

// The handle the host holds is the view the UI library reads.
Instance& self(LV2_Handle handle) { return static_cast<Instance&>(*static_cast<InstanceView*>(handle)); }

template <typename T>
T* query(IUnknown* unknown, REFIID iid)
{
    void* p = nullptr;
    if (FAILED(unknown->QueryInterface(iid, &p)))
        return nullptr;
    return static_cast<T*>(p);
}

// [audio thread] Gathers a state for the module; handOver passes the
// gathered ones on before the next kernel call.
void applyState(Instance& in, Control& c, int32_t state)
{
    if (state == c.current)
        return;
    c.current = state;
    in.pendingParams[in.pending] = c.port->param;
    in.pendingStates[in.pending++] = state;
}

// [audio thread] Hands the gathered states to the module in one call of its
// streaming setter, the path its own automation envelopes take: only the
// short lock that UI and host threads hold for copies and installs (a panel
// loading a preset or undoing holds the long one, and run() never waits for
// it), one design per coefficient group, nothing allocated, no undo step
// (the host owns its automation). Then publishes every control's state for
// the UI (only the gathered ones differ from what it shows).
void handOver(Instance& in)
{
    if (in.pending == 0)
        return;
    in.changes.fetch_add(1, std::memory_order_acq_rel);
    in.access->SetParamStatesStreaming(in.pendingParams.get(), in.pendingStates.get(), in.pending);
    for (const Control& c : in.controls)
        in.published[c.index].store(c.current, std::memory_order_release);
    in.changes.fetch_add(1, std::memory_order_release);
    in.pending = 0;
}

// [audio thread] A control the ramp has left alone may have been moved on
// the panel since: its state as the module holds it (IK3HostAccess's bare
// state read allocates nothing).
void takeModuleState(Instance& in, Control& c)
{
    int32_t state = 0;
    if (in.access->GetParamState(c.port->param, &state) != S_OK)
        return;
    c.current = c.from = c.target = state;
    in.published[c.index].store(c.current, std::memory_order_release);
}

// The module's states as they stand (after a state restore, say): what the
// ports must move away from before anything is applied again.
void syncFromModule(Instance& in)
{
    for (Control& c : in.controls) {
        SK3ParamValue v{};
        if (in.access->GetParam(c.port->param, &v) == S_OK)
            c.current = c.from = c.target = v.state;
        in.published[c.index].store(c.current, std::memory_order_release);
        c.step = c.steps;
        c.last = NAN;
    }
}

// [instantiating thread]
LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char* bundlePath,
                       const LV2_Feature* const* features)
{
    const ComponentEntry* entry = componentByUri(descriptor->URI);
    if (entry == nullptr)
        return nullptr;
    LV2_URID_Map* map = nullptr;
    for (const LV2_Feature* const* f = features; f && *f; ++f)
        if (std::strcmp((*f)->URI, LV2_URID__map) == 0)
            map = static_cast<LV2_URID_Map*>((*f)->data);
    if (const std::string e = openModule(bundlePath); !e.empty()) {
        std::fprintf(stderr, "k3.lv2: %s\n", e.c_str());
        return nullptr;
    }
    auto in = std::make_unique<Instance>();
    in->entry = entry;
    std::string error;
    in->filter = createFilter(*entry, &error);
    if (in->filter == nullptr) {
        std::fprintf(stderr, "k3.lv2: %s: %s\n", entry->uri, error.c_str());
        return nullptr;
    }
    in->direct = query<IDirectProcess>(in->filter, IID_IDirectProcess);
    in->persist = query<IPersistStream>(in->filter, IID_IPersistStream);
    in->access = query<IK3HostAccess>(in->filter, IID_IK3HostAccess);
    in->algorithm = query<IZerlaAlgorithm>(in->filter, IID_IZerlaAlgorithm);
    if (!in->direct || !in->persist || !in->access || !in->algorithm) {
        std::fprintf(stderr, "k3.lv2: %s: the filter object lacks an interface\n", entry->uri);
        return nullptr;
    }
    in->algorithm->ChangeSampleRate(rate);
    in->model = describe(in->filter);
    in->portModel = &in->model;
    in->controlPort = kControlPorts;
    in->controls.resize(in->model.controls.size());
    in->published = std::make_unique<std::atomic<int32_t>[]>(in->controls.size());
    in->pendingParams = std::make_unique<uint32_t[]>(in->controls.size());
    in->pendingStates = std::make_unique<int32_t[]>(in->controls.size());
    in->applied = in->published.get();
    for (size_t i = 0; i < in->controls.size(); ++i) {
        in->controls[i].port = &in->model.controls[i];
        in->controls[i].index = uint32_t(i);
    }
    in->meterPorts = kControlPorts + uint32_t(in->controls.size());
    in->latencyPort = in->meterPorts + (in->model.meters ? 4 : 0);
    in->ports.assign(in->latencyPort + 1, nullptr);
    syncFromModule(*in);
    in->rampSteps = std::max(1u, uint32_t(std::lround(kRampSeconds * rate / kStepFrames)));
    in->meterRefreshFrames = std::max(1u, uint32_t(std::lround(kMeterRefreshSeconds * rate)));
    // Without URIDs there is no way to name the saved state: the instance
    // runs, and its state extension answers that the feature is missing.
    if (map != nullptr) {
        in->stateKey = map->map(map->handle, kStateKey);
        in->chunkType = map->map(map->handle, LV2_ATOM__Chunk);
    }
    return static_cast<InstanceView*>(in.release());
}

// [any host thread, not concurrently with run]
void connectPort(LV2_Handle handle, uint32_t port, void* data)
{
    Instance& in = self(handle);
    if (port < in.ports.size())
        in.ports[port] = static_cast<float*>(data);
}

// [instantiating thread] A new stream: the algorithm starts from its initial
// kernel states and processes (its meters run only while it does).
void activate(LV2_Handle handle)
{
    Instance& in = self(handle);
    SDirectProcessExtra restart{};
    restart.restart = 1;
    int32_t produced = 0;
    in.direct->DirectProcess(nullptr, 0, 0, nullptr, 0, &produced, &restart);
    in.phase = 0;
    in.fresh = true;
    // The first run after activation shows the meters at once.
    in.sinceMeterRefresh = in.meterRefreshFrames;
}

// [audio thread] Allocates nothing and makes no system call: the controls
// and the slots for gathered states were sized at instantiation, the channel
// records live on the stack, the states of a step go to the module in one
// streaming hand-over (handOver), and the meters are refreshed every 80 ms
// of audio.
void run(LV2_Handle handle, uint32_t frames)
{
    Instance& in = self(handle);
    bool ramping = false;
    for (size_t i = 0; i < in.controls.size(); ++i) {
        Control& c = in.controls[i];
        const float* value = in.ports[kControlPorts + i];
        if (value != nullptr && *value != c.last && std::isfinite(*value)) {
            c.last = *value;
            // The UI reports the panel's changes to the host, which sends
            // them back through this port: the module holds that state
            // already, and nothing moves.
            if (c.step >= c.steps)
                takeModuleState(in, c);
            const int32_t target = nearestState(*c.port, double(c.last));
            if (c.port->toggle || in.fresh) {
                // Switches and modes have nothing between their states.
                applyState(in, c, target);
                c.target = target;
                c.step = c.steps;
            } else if (target != c.target) {
                if (c.step >= c.steps && !ramping)
                    in.phase = 0;
                c.from = c.current;
                c.target = target;
                c.step = 0;
                c.steps = in.rampSteps;
            }
        }
        ramping = ramping || c.step < c.steps;
    }
    handOver(in);
    if (!ramping)
        in.phase = 0;
    in.fresh = false;

    uint32_t done = 0;
    while (done < frames) {
        uint32_t chunk = frames - done;
        if (ramping) {
            if (in.phase == 0) {
                ramping = false;
                for (Control& c : in.controls) {
                    if (c.step >= c.steps)
                        continue;
                    ++c.step;
                    const double k = double(c.step) / double(c.steps);
                    applyState(in, c, c.from + int32_t(std::lround((c.target - c.from) * k)));
                    ramping = ramping || c.step < c.steps;
                }
                handOver(in);
            }
            chunk = std::min(chunk, kStepFrames - in.phase);
            in.phase = (in.phase + chunk) % kStepFrames;
        }
        ZerlaSoundBuf src[2] = {};
        ZerlaSoundBuf dst[2] = {};
        for (int ch = 0; ch < 2; ++ch) {
            src[ch].data = in.ports[kInL + uint32_t(ch)] + done;
            src[ch].stride = 1;
            src[ch].format = K3_FORMAT_FLOAT32;
            dst[ch].data = in.ports[kOutL + uint32_t(ch)] + done;
            dst[ch].stride = 1;
            dst[ch].format = K3_FORMAT_FLOAT32;
        }
        int32_t produced = 0;
        in.direct->DirectProcess(src, 2, int32_t(chunk), dst, 2, &produced, nullptr);
        done += chunk;
    }

    if (in.model.meters) {
        in.sinceMeterRefresh = std::min(in.sinceMeterRefresh + frames, in.meterRefreshFrames);
        // A refresh that would wait for the panel or the host (a preset load,
        // an undo) is left to a later run.
        if (in.sinceMeterRefresh >= in.meterRefreshFrames && in.access->RefreshDisplayStreaming() == S_OK) {
            in.sinceMeterRefresh = 0;
            SK3MeterPeak held[2];
            if (in.access->GetMeterPeaks(held) == S_OK) {
                for (int ch = 0; ch < 2; ++ch) {
                    in.heldPeak[ch] = float(std::max(-144.0, held[ch].heldDb));
                    in.overLight[ch] = held[ch].over ? 1.0f : 0.0f;
                }
            }
        }
        // Every run writes its outputs: a host may hand new port buffers.
        for (uint32_t ch = 0; ch < 2; ++ch) {
            if (float* peak = in.ports[in.meterPorts + ch])
                *peak = in.heldPeak[ch];
            if (float* over = in.ports[in.meterPorts + 2 + ch])
                *over = in.overLight[ch];
        }
    }
    // The native components process without delay.
    if (float* latency = in.ports[in.latencyPort])
        *latency = 0.0f;
}

void cleanup(LV2_Handle handle) { delete &self(handle); }

// [host thread, not concurrently with run] The whole persistent state, as
// the module saves it into a host's project.
LV2_State_Status saveState(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t,
                           const LV2_Feature* const*)
{
    Instance& in = self(handle);
    if (in.stateKey == 0)
        return LV2_STATE_ERR_NO_FEATURE;
    CMemoryStream stream;
    if (FAILED(in.persist->Save(&stream, FALSE)))
        return LV2_STATE_ERR_UNKNOWN;
    const std::vector<uint8_t>& bytes = stream.Data();
    return store(state, in.stateKey, bytes.data(), bytes.size(), in.chunkType,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

// [host thread, not concurrently with run]
LV2_State_Status restoreState(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                              uint32_t, const LV2_Feature* const*)
{
    Instance& in = self(handle);
    if (in.stateKey == 0)
        return LV2_STATE_ERR_NO_FEATURE;
    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    const void* data = retrieve(state, in.stateKey, &size, &type, &flags);
    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;
    if (type != in.chunkType)
        return LV2_STATE_ERR_BAD_TYPE;
    const auto* bytes = static_cast<const uint8_t*>(data);
    CMemoryStream stream(std::vector<uint8_t>(bytes, bytes + size));
    if (in.persist->Load(&stream) != S_OK)
        return LV2_STATE_ERR_UNKNOWN;
    syncFromModule(in);
    in.fresh = true;
    return LV2_STATE_SUCCESS;
}

const void* extensionData(const char* uri)
{
    static const LV2_State_Interface state = {saveState, restoreState};
    if (std::strcmp(uri, LV2_STATE__interface) == 0)
        return &state;
    return nullptr;
}

} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    static const std::vector<LV2_Descriptor> descriptors = [] {
        std::vector<LV2_Descriptor> out;
        for (const ComponentEntry& c : components())
            out.push_back({c.uri, instantiate, connectPort, activate, run, nullptr, cleanup, extensionData});
        return out;
    }();
    return index < descriptors.size() ? &descriptors[index] : nullptr;
}
