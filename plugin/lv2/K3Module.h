// K3Module.h - the K3 module as the LV2 bundle reaches it: K3.so opened from
// the bundle folder, its filter objects created through the module's own
// class factory, and what an LV2 description of a component needs to know of
// it, asked through the object's interfaces (media parameters for the
// automatable controls, IK3HostAccess for real-world values). Shared by the
// plug-in library and by the generator of the bundle's Turtle files, so the
// two cannot disagree about ports.
#ifndef K3_PLUGIN_LV2_K3MODULE_H
#define K3_PLUGIN_LV2_K3MODULE_H

#include "com/ComTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace k3lv2 {

struct ComponentEntry {
    const char* uri;     // "urn:k3:shuffler"
    const char* name;    // doap:name
    const char* lv2Class; // "SpatialPlugin", "UtilityPlugin"
    const CLSID* clsid;  // the native filter class
    uint32_t code;       // 'NIDS'
};

// The three components offered as LV2 plug-ins, in bundle order.
const std::vector<ComponentEntry>& components();
const ComponentEntry* componentByUri(const char* uri);

// One control of a component: an LV2 control input. Most are the
// automatable controls (found through IMediaParams); the input and meter
// modes are not automatable in the module's layout. All are set and read as
// parameters through IK3HostAccess.
struct ControlPort {
    uint32_t param = 0;            // the parameter it leads (resource order)
    std::string symbol;            // "width"
    std::string name;              // the control's label, "Width"
    std::string units;             // the parameter's units text, "Deg"
    int32_t numStates = 0;
    int32_t defaultState = 0;
    bool toggle = false;           // a toggle scale (whole states 0, 1, ...)
    bool logarithmic = false;
    std::vector<double> values;    // real-world value of every state
    std::vector<std::string> texts; // display text of every state (automatable toggles only; see stateTexts)
};

struct ComponentModel {
    std::vector<ControlPort> controls;
    bool meters = false;  // held peaks and over lights
};

// [instantiating thread] Opens <bundle>/K3.so once per process and keeps it.
// The module creates a filter only for a class its registry knows, so the
// module is told to keep its registry in memory (K3SetRegistryPath) and is
// registered there: nothing on disk changes, the host's environment stays
// as it was, and the user's own registration is neither needed nor touched.
// Empty on success, else the reason.
std::string openModule(const std::string& bundlePath);

// [instantiating thread] A new filter object of the component, asked for
// IID_IBaseFilter as DirectShow hosts ask first (that query binds the
// kernel). Null with the reason in *error.
IUnknown* createFilter(const ComponentEntry& c, std::string* error);

// [instantiating thread] The ports of a filter just created (its parameters
// at their initial states; they are left so).
ComponentModel describe(IUnknown* filter);

// [generating thread] The display text of every state of a control, as the
// module's display function writes it ("L  out  R", "M  out  S"): the
// parameter is set to each state through IK3HostAccess and put back, so call
// it on a filter that processes nothing (the bundle's generator does).
std::vector<std::string> stateTexts(IUnknown* filter, const ControlPort& port);

// Index of the state whose real-world value lies nearest to v.
int32_t nearestState(const ControlPort& port, double v);

} // namespace k3lv2

#endif // K3_PLUGIN_LV2_K3MODULE_H
