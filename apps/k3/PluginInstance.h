// PluginInstance.h - one K3 filter object, created the way a host creates
// it: class ID -> registry -> module -> class factory -> filter object.
// Everything goes through the object's COM interfaces, as for any host:
// presets (IStaticFilterPreset), persistence (IPersistStream), bypass and the
// bound kernel (IGetPlugInCore), setting and automating the automatable
// parameters (IMediaParamInfo, IMediaParams), and the parameter descriptions,
// the other parameters' changes, the periodic display refresh, the meters and
// the graph (IK3HostAccess). No code of the module is linked into k3.
#ifndef K3_APPS_PLUGIN_INSTANCE_H
#define K3_APPS_PLUGIN_INSTANCE_H

#include "Automation.h"
#include "CommandLine.h"
#include "Report.h"
#include "SavedState.h"
#include "StereoFieldPicture.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct IBaseFilter;
struct IStaticFilterPreset;
struct IPersistStream;
struct IGetPlugInCore;
struct IK3HostAccess;
struct IMediaParamInfo;
struct IMediaParams;

namespace k3host {

// Every call comes from k3's main thread, except refreshDisplay, which the
// graph's streaming thread calls between buffers while the main thread waits.
class PluginInstance {
public:
    // [main thread] Creates the component's native filter class. Throws
    // HostError (kExitModule) when activation fails.
    explicit PluginInstance(Component component);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    // The filter for the graph; owned by this object (not AddRef'd).
    IBaseFilter* filter() const { return m_filter; }
    Component component() const { return m_component; }
    std::string componentCode() const; // the code the object reports, "NIDS"
    std::string algorithmName() const; // "K3 - Shuffler"

    // Factory presets through IStaticFilterPreset.
    std::vector<PresetInfo> presets() const;
    // NAME (case-insensitive) or INDEX; throws HostError (kExitName) for an
    // unknown one. Answers the preset's name.
    std::string loadPreset(const std::string& nameOrIndex);

    // The persistent state through IPersistStream. loadState throws
    // HostError (kExitInput) when the file cannot be read, is not a state of
    // this component, is cut short or damaged, or did not arrive: the
    // module's own state, saved again after the load, must hold what the
    // file says. saveState throws HostError (kExitOutput) when the file
    // cannot be written.
    void loadState(const std::string& path);
    // `path` is where the bytes go (an unnamed temporary's /proc path); errors
    // name `shownName`, the file the user asked for.
    void saveState(const std::string& path, const std::string& shownName);

    // Parameters. A name is the parameter's name or label, case-insensitive;
    // throws HostError (kExitName) for an unknown one.
    std::vector<ParamInfo> params() const;
    int findParam(const std::string& nameOrLabel) const;
    // A raw state; throws HostError (kExitName) when out of the range.
    void setState(int param, const std::string& stateText);
    // A real-world value, converted to the nearest state; throws HostError
    // (kExitName) when out of the parameter's range or not a number.
    void setValue(int param, const std::string& valueText);
    // The state nearest to real-world value v; an empty answer when v lies
    // outside the parameter's range, which `range` then describes
    // ("0 .. 3 Deg").
    std::optional<int32_t> nearestState(const ParamInfo& p, double v, std::string* range) const;
    // The parameter at index as params() lists it.
    ParamInfo param(int index) const;
    // Whether an envelope may use `curve` for the automatable parameter.
    bool curveOffered(const ParamInfo& p, Curve curve) const;
    // Hands the segments to the plug-in, which plays them from the next
    // buffer on; the parameter must be automatable (p.mediaParam >= 0).
    // Throws HostError (kExitFailed) when the plug-in refuses them.
    void addEnvelope(const ParamInfo& p, const std::vector<EnvelopeSegment>& segments);

    void setBypass(bool bypass);
    // The kernel function the module bound (null when none), to tell which
    // kernel library the module's loader chose.
    const void* kernelFunction() const { return m_kernel; }

    // [streaming thread, between buffers] The panel timer's work: lets the
    // algorithm read its meters and recompute the graph.
    void refreshDisplay();
    // Whether the component has meters of its own (MSXS has none).
    bool hasMeters() const;
    // The held output peaks and over lights of the component's meters;
    // false when the component has none.
    bool meterPeaks(ChannelPeak peaks[2]) const;
    // The five stereo-graph points of the active setup, after a display
    // refresh; false when the component has no graph.
    bool graphPoints(FieldPoint points[5]);

private:
    void releaseAll();
    std::vector<StateParam> stateParams() const;
    // Both setups and the active one, as the component's saved stream has
    // them. Throws HostError (kExitFailed) when that stream cannot be read.
    StateSetups currentSetups(const std::vector<StateParam>& params) const;
    // Which parameter each media-parameter index leads, read once.
    void mapMediaParams();
    // Sets a state already checked against the parameter's range; throws
    // HostError (kExitFailed) when the module refuses it all the same.
    void changeState(const ParamInfo& p, int32_t state);

    Component m_component;
    IBaseFilter* m_filter = nullptr;
    IStaticFilterPreset* m_presets = nullptr;
    IPersistStream* m_persist = nullptr;
    IGetPlugInCore* m_core = nullptr;
    IK3HostAccess* m_access = nullptr;
    IMediaParamInfo* m_mpInfo = nullptr;
    IMediaParams* m_mp = nullptr;
    // Per parameter index: its media-parameter index, -1 when not automatable.
    std::vector<int> m_mediaIndex;
    // Per media-parameter index: the curve shapes it takes (MP_CAPS bits).
    std::vector<uint32_t> m_mediaCaps;
    const void* m_kernel = nullptr;
};

} // namespace k3host

#endif // K3_APPS_PLUGIN_INSTANCE_H
