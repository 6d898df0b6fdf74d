// K3Params.h - the processor's parameter indices and component codes.
// The enum order is the order of the parameter resource (XPRM 1000); a test
// checks that the resource's names match kParamNames one for one.
#ifndef K3_PLUGIN_ALGORITHM_PARAMS_H
#define K3_PLUGIN_ALGORITHM_PARAMS_H

#include "ZerlaBasics.h"

#include <cstdint>

namespace k3 {

enum K3Param {
    PARAM_VOL = 0,
    PARAM_WIDTH,
    PARAM_SHUFFLE,
    PARAM_SF,
    PARAM_ROTATION,
    PARAM_ASYMMETRY,
    PARAM_GRAPH,
    PARAM_CLIP_L,
    PARAM_OUT_VU_L,
    PARAM_CLIP_R,
    PARAM_OUT_VU_R,
    PARAM_QUANTIZE,
    PARAM_VU_MODE,
    PARAM_SWAP,
    PARAM_INV_L,
    PARAM_INV_R,
    PARAM_MS_MODE,
    PARAM_BASE_TRIM,
    NUM_PARAMS
};

// The resource's Name of each parameter, in index order.
inline constexpr const char* kParamNames[NUM_PARAMS] = {
    "PARAM_VOL",       "PARAM_WIDTH",    "PARAM_SHUFFLE",  "PARAM_SF",
    "PARAM_ROTATION",  "PARAM_ASYMMETRY", "PARAM_GRAPH",   "PARAM_CLIP_L",
    "PARAM_OUT_VU_L",  "PARAM_CLIP_R",   "PARAM_OUT_VU_R", "PARAM_QUANTIZE",
    "PARAM_VU_MODE",   "PARAM_SWAP",     "PARAM_INV_L",    "PARAM_INV_R",
    "PARAM_MS_MODE",   "PARAM_BASE_TRIM",
};

// The framework's four-character code (ZFourCC) of a four-letter literal.
constexpr uint32_t fourCC(const char (&s)[5])
{
    return ZFourCC(s[0], s[1], s[2], s[3]);
}

// Component codes.
inline constexpr uint32_t kCodeNIDS = fourCC("NIDS"); // shuffler
inline constexpr uint32_t kCodeNSHS = fourCC("NSHS"); // imager, no shelves
inline constexpr uint32_t kCodeMSXS = fourCC("MSXS"); // fixed MS matrix
inline constexpr uint32_t kCodeK348 = fourCC("K348"); // shuffler folded for a DSP card
// Preset generic type and the property-page class code.
inline constexpr uint32_t kCodeSHUF = fourCC("SHUF");
inline constexpr uint32_t kCodePROP = fourCC("PROP");

static_assert(kCodeNIDS == 0x4E494453u);

} // namespace k3

#endif // K3_PLUGIN_ALGORITHM_PARAMS_H
