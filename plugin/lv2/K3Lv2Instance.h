// K3Lv2Instance.h - what the bundle's UI library reaches of a running K3
// plug-in. Through the host's instance-access feature the UI gets the
// plug-in's LV2 handle, which points at this view: both libraries are built
// together into the same bundle, so the layout is shared, never guessed.
#ifndef K3_PLUGIN_LV2_K3LV2INSTANCE_H
#define K3_PLUGIN_LV2_K3LV2INSTANCE_H

#include "K3Module.h"

#include <atomic>
#include <cstdint>

namespace k3lv2 {

struct InstanceView {
    IUnknown* filter = nullptr;             // the K3 filter object; the panel connects to it
    const ComponentModel* portModel = nullptr; // its controls, in port order from controlPort
    uint32_t controlPort = 0;               // port index of the first control
    // The state the adapter last gave the module for every control, in
    // port order: whatever else the module holds was set by the panel.
    // Written on the audio thread; `changes` is odd while the adapter is
    // between handing a state over and publishing it, and counts every
    // such step, so a reader on the UI thread that sees it unchanged and
    // even around its reads saw module and published states agree.
    const std::atomic<int32_t>* applied = nullptr;
    std::atomic<uint32_t> changes{0};
};

} // namespace k3lv2

#endif // K3_PLUGIN_LV2_K3LV2INSTANCE_H
