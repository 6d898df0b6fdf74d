// ControlParam.h - the parameter record (sCONTROL_PARAM), its scale
// information and conversions, the framework's built-in scales and display
// functions, and the reader that builds the records from a parameter-list
// resource ("XPRM").
#ifndef K3_FRAMEWORK_CONTROL_PARAM_H
#define K3_FRAMEWORK_CONTROL_PARAM_H

#include "ZerlaHelpers.h"
#include "zrXML.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The two setups; every per-setup array is indexed by it.
enum EPluginSetup : int32_t { eSetupA = 0, eSetupB = 1 };
constexpr int kNumSetups = 2;

enum EParamType : int32_t {
    eParamTypeNone = 0,       // no scale (a graph without a state, for example)
    eParamTypeContinuous = 1, // 1001 states 0..1000
    eParamTypeToggle = 2,     // Resolution states 0..Resolution-1
    eParamTypeGraph = 3,      // carries graph data per setup
};

// A fixed set of bits, 32 per word.
template <unsigned Words>
class TBitVector {
public:
    bool Test(unsigned bit) const { return bit < 32 * Words && (m_words[bit / 32] >> (bit % 32)) & 1u; }
    void Set(unsigned bit, bool on = true)
    {
        if (bit >= 32 * Words)
            return;
        uint32_t mask = 1u << (bit % 32);
        m_words[bit / 32] = on ? (m_words[bit / 32] | mask) : (m_words[bit / 32] & ~mask);
    }
    uint32_t Word(unsigned i) const { return i < Words ? m_words[i] : 0; }

private:
    uint32_t m_words[Words] = {};
};

// Parameter flag bits.
enum : unsigned {
    kParamFlagNotSavable = 0, // not part of presets or saved setups ("NotSavable")
    kParamFlagKeepRealWorld = 4, // a real-world value set directly stays while it still maps to the state
};

// Filled from the resource's Scale element.
struct sSCALE_INFO {
    double minimum = 0.0;
    double maximum = 0.0;
    double resolution = 0.0;
    double invResolution = 0.0; // 1 / resolution (0 when resolution is 0)
    double numStates = 0.0;     // 1001 for continuous scales, Resolution for toggles
};

using tStateToReal = double (*)(int32_t state, const sSCALE_INFO& scale);
using tRealToState = int32_t (*)(double realWorld, const sSCALE_INFO& scale);
struct sUserScaleFunctions {
    tStateToReal stateToReal = nullptr;
    tRealToState realToState = nullptr;
};
using tDisplayFunction = void (*)(int32_t state, double realWorld, std::string& text);
using tGraphFunction = void (*)(uint32_t size, void* data, bool enabled, Rect rect, intptr_t dc);

using ScaleFunctionsMap = std::map<std::string, sUserScaleFunctions>;
using DisplayFunctionsMap = std::map<std::string, tDisplayFunction>;
using GraphFunctionsMap = std::map<std::string, tGraphFunction>;

// The records live in one array owned by the algorithm, in index order. All
// members are touched under the algorithm's parameter lock.
struct sCONTROL_PARAM {
    std::string name;
    int32_t state[kNumSetups] = {0, 0};
    double realWorld[kNumSetups] = {0.0, 0.0};
    int32_t defaultState = 0;
    EParamType type = eParamTypeNone;
    TBitVector<1> flags;
    sSCALE_INFO scale;
    std::string label;
    std::string units;
    std::string valueString;
    int32_t refresh = 0; // 3: the display must be redrawn; 0: up to date
    int32_t toAutomate = 0;
    CIcon* icon = nullptr; // not owned
    std::vector<uint8_t> graph[kNumSetups];
    std::string scaleType;
    tStateToReal stateToReal = nullptr;
    tRealToState realToState = nullptr;
    tDisplayFunction display = nullptr;
    tGraphFunction graphFunction = nullptr;
    // stateToReal of every state, made by BuildControlParams (empty for a
    // record made by hand), together with the function it was made with:
    // envelope changes on the streaming thread then read a value instead of
    // calling the scale (a pow on a logarithmic one). Used only while
    // stateToReal is still that function; the scale must not change once the
    // record is built.
    std::vector<double> realOfState;
    tStateToReal realOfStateFrom = nullptr;

    // Number of states (0 for a parameter without a scale).
    int32_t NumStates() const { return static_cast<int32_t>(scale.numStates); }
    // `s` limited to the state range.
    int32_t ClampState(int32_t s) const
    {
        const int32_t top = NumStates() - 1;
        if (top < 0)
            return 0;
        return s < 0 ? 0 : (s > top ? top : s);
    }
    // Fills realOfState from the scale.
    void TabulateStates();

    // The real-world value of the setup's state (kept as it is for a
    // KeepRealWorld value that still maps to the state). Inline for the
    // common case: a tabulated scale.
    double UpdateRealWorldFromState(EPluginSetup setup)
    {
        const int32_t s = state[setup];
        if (!flags.Test(kParamFlagKeepRealWorld) && stateToReal != nullptr && realOfStateFrom == stateToReal &&
            s >= 0 && static_cast<size_t>(s) < realOfState.size())
            return realWorld[setup] = realOfState[static_cast<size_t>(s)];
        return UpdateRealWorldFromStateSlow(setup);
    }
    double UpdateRealWorldFromStateSlow(EPluginSetup setup);
    int32_t UpdateStateFromRealWorld(EPluginSetup setup);
    void UpdateValueString(EPluginSetup setup);
    double StateToRealWorld(int32_t s) const;
    int32_t RealWorldToState(double realWorldValue) const;
    void TranslateValueString(int32_t s, std::string& text) const;
    std::string& GetValueString(std::string& out)
    {
        out = valueString;
        return valueString;
    }
    std::string& GetUnitsString(std::string& out) const
    {
        out = units;
        return out;
    }
    CIcon* GetIcon() const { return icon; }
    EParamType GetType() const { return type; }
    const TBitVector<1>& GetFlags() const { return flags; }
    const std::string& GetScaleType() const { return scaleType; }
    bool GetToAutomateFlag() const { return toAutomate != 0; }
    bool SetToAutomateFlag(bool on)
    {
        bool prev = toAutomate != 0;
        toAutomate = on ? 1 : 0;
        return prev;
    }
    std::vector<uint8_t>& GetGraphVector(EPluginSetup setup) { return graph[setup]; }
    uint8_t* GetGraph(EPluginSetup setup) { return graph[setup].empty() ? nullptr : graph[setup].data(); }
    uint32_t GetGraphSize(EPluginSetup setup) const { return static_cast<uint32_t>(graph[setup].size()); }
    bool IsSavable() const { return !flags.Test(kParamFlagNotSavable); }
};

// Built-in scales ("linear", "logarithmic", "toggle"). The linear and
// logarithmic scales do not quantise the real-world value to the Resolution;
// every reverse conversion rounds to the nearest state within range.
double LinearStateToReal(int32_t s, const sSCALE_INFO& scale);
int32_t LinearRealToState(double v, const sSCALE_INFO& scale);
double LogStateToReal(int32_t s, const sSCALE_INFO& scale);
int32_t LogRealToState(double v, const sSCALE_INFO& scale);
double ToggleStateToReal(int32_t s, const sSCALE_INFO& scale);
int32_t ToggleRealToState(double v, const sSCALE_INFO& scale);

// Built-in display functions ("DisplayFloat0/1/2", "DisplayOnOff", "DisplayVuHold").
void DisplayFloat0(int32_t s, double v, std::string& text);
void DisplayFloat1(int32_t s, double v, std::string& text);
void DisplayFloat2(int32_t s, double v, std::string& text);
void DisplayOnOff(int32_t s, double v, std::string& text);   // "On" / "Off"
void DisplayVuHold(int32_t s, double v, std::string& text);  // held peak in dB, one decimal; "-inf" at -144 dB and below

// Builds the records from a parameter-list document (root Parameter_List).
// The maps hold the plug-in's own scales and functions; built-ins are added
// here. Every record gets its initial state in both setups, with real-world
// value and text brought up to date. A malformed document (a missing or
// unknown element, a number that does not parse, an unknown scale or
// function, an initial state outside the range) answers false with a sentence
// naming the parameter and the fault; `out` is then left empty.
bool BuildControlParams(const CXMLElement& root, const ScaleFunctionsMap& scales,
                        const DisplayFunctionsMap& displays, const GraphFunctionsMap& graphs,
                        std::vector<sCONTROL_PARAM>& out, std::string& error);

#endif // K3_FRAMEWORK_CONTROL_PARAM_H
