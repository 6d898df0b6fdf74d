// ComponentInfo.h - what the framework knows of one component on one kind of
// host, read from the component-definition resource ("XCLI" 1001).
#ifndef K3_FRAMEWORK_COMPONENT_INFO_H
#define K3_FRAMEWORK_COMPONENT_INFO_H

#include "win/WinTypes.h"
#include "zrXML.h"

#include <cstdint>
#include <string>
#include <vector>

struct ZerlaComponentInfo {
    uint32_t componentCode = 0;
    uint32_t processCode = 0;
    HMODULE module = nullptr;

    std::string name;               // the SubComponentType's Name
    std::vector<std::string> descriptions; // the layered descriptions, in order
    long maxSampleRate = 0;
    long resId = 0;
    long states = 0; // kernel state words
    long coefs = 0;  // kernel coefficient words
    long numInputs = 2;
    long numOutputs = 2;
    bool native = true;        // false when a DSP-card description is layered in
    bool hostListed = true;    // false when the host code was not listed and the native fallback was used

    bool valid = false;
    std::string error; // why `valid` is false
};

// The framework's own first layer of every component description.
// "default_stereo": two inputs, two outputs, rates up to 48 kHz, no kernel words.
constexpr long kDefaultStereoMaxSampleRate = 48000;

// Fills `info` for a component and host process code from the module's XCLI
// 1001. The host code selects the ProcessCodeMatch that lists it; its
// descriptions are layered in order ("default_stereo" first, later ones adding
// to earlier ones) up to the one marked final. A component whose definition
// does not list the host code (a DSP-card-only component created on a native
// host) takes the native descriptions of its first match, so it still has
// kernel blocks to size. Any thread. Answers info.valid.
bool MakeComponentInfo(uint32_t componentCode, uint32_t processCode, HMODULE module, ZerlaComponentInfo& info);
// The same from a parsed definition document.
bool MakeComponentInfoFromXML(uint32_t componentCode, uint32_t processCode, const CXMLElement& root,
                              ZerlaComponentInfo& info);

#endif // K3_FRAMEWORK_COMPONENT_INFO_H
