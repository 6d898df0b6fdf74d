// Feeds arbitrary bytes as the text of an XML resource: the framework's tree
// builder first, then every reader on the tree it answers - the parameter
// list (with the processor's own scales and display functions), the factory
// presets and the component definitions. Each reader checks the root's name
// itself, so all of them see every document. Besides crashes and undefined
// behaviour, a finding is a reader that accepts a document and answers
// records that break what its callers rely on:
// - parameter records whose initial state lies outside their range, or whose
//   conversions answer a state outside it;
// - presets whose state vector does not have one entry per parameter, or that
//   leave a state outside its range when loaded into a processor;
// - component info marked valid without a sample rate or with block sizes
//   beyond the reader's own limit, or marked invalid without a reason.
#include "K3Alg.h"
#include "K3Params.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The processor's own scale, display and graph functions, as FinishCreate
// hands them to the parameter-list reader.
class ProcessorFunctions : public cK3_ALG {
public:
    using cK3_ALG::cK3_ALG;
    void fill(ScaleFunctionsMap& scales, DisplayFunctionsMap& displays, GraphFunctionsMap& graphs)
    {
        PrepareScaleFunctionsMapSelf(scales);
        PrepareDisplayFunctionsMapSelf(displays);
        PrepareGraphFunctionsMapSelf(graphs);
    }
};

ScaleFunctionsMap g_scales;
DisplayFunctionsMap g_displays;
GraphFunctionsMap g_graphs;
cALGORITHM* g_shuffler = nullptr;

[[noreturn]] void finding(const std::string& what)
{
    std::fprintf(stderr, "fuzz: %s\n", what.c_str());
    std::abort();
}

// Every element of the tree, without recursion: a hostile document may nest
// deeper than the stack would allow.
void walkTree(const CXMLElement& root)
{
    std::vector<CXMLElement> pending{root};
    while (!pending.empty()) {
        CXMLElement e = std::move(pending.back());
        pending.pop_back();
        std::string name = e.GetName();
        std::string text = e.GetText();
        (void)e.GetOffset();
        (void)e.GetAttribute("Name");
        (void)e.HasAttribute("Type");
        double d;
        long l;
        (void)ParseXMLDouble(text, d);
        (void)ParseXMLLong(text, l);
        std::vector<CXMLElement> children = e.GetChildren();
        if (!children.empty()) {
            std::string childText;
            (void)e.GetChildText(children.front().GetName().c_str(), childText);
        }
        for (CXMLElement& c : children)
            pending.push_back(std::move(c));
    }
}

void checkStateInRange(const sCONTROL_PARAM& p, int32_t s, const char* what)
{
    if (p.ClampState(s) != s)
        finding("parameter " + p.name + ": " + what + " " + std::to_string(s) + " is outside its range");
}

void readParameterList(const CXMLElement& root)
{
    std::vector<sCONTROL_PARAM> params;
    std::string error;
    if (!BuildControlParams(root, g_scales, g_displays, g_graphs, params, error)) {
        if (!params.empty())
            finding("a refused parameter list left records behind");
        if (error.empty())
            finding("a refused parameter list gave no reason");
        return;
    }
    const double probes[] = {0.0, -1.0, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (sCONTROL_PARAM& p : params) {
        checkStateInRange(p, p.defaultState, "the initial state");
        for (int setup = 0; setup < kNumSetups; ++setup)
            if (p.state[setup] != p.defaultState)
                finding("parameter " + p.name + ": a setup does not start at the initial state");
        const int32_t top = p.NumStates() - 1;
        std::string text;
        for (int32_t s : {0, top / 2, top}) {
            if (s < 0)
                continue;
            double v = p.StateToRealWorld(s);
            checkStateInRange(p, p.RealWorldToState(v), "the state of a converted value");
            p.TranslateValueString(s, text);
        }
        for (double v : probes)
            checkStateInRange(p, p.RealWorldToState(v), "the state of a probe value");
    }
}

void readPresets(const CXMLElement& root)
{
    CPresetsManager presets;
    std::string error;
    if (!presets.LoadFromXML(root, k3::NUM_PARAMS, error)) {
        if (!presets.GetAllPresets().empty())
            finding("a refused preset document left presets behind");
        return;
    }
    for (const auto& p : presets.GetAllPresets()) {
        const sPresetData* states = p->GetStates();
        if (!states || states->states.size() != size_t(k3::NUM_PARAMS))
            finding("preset '" + p->GetPresetName() + "' has no state per parameter");
        // What LoadFactoryPreset does with it, into a real processor.
        g_shuffler->InitData();
        if (g_shuffler->LoadStatesFromBuffer(states->states.data(), long(states->states.size()), -1) != 0)
            finding("preset '" + p->GetPresetName() + "' was refused by the processor");
        for (int i = 0; i < g_shuffler->GetNumParams(); ++i) {
            const sCONTROL_PARAM& param = *g_shuffler->GetParam(i);
            checkStateInRange(param, param.state[g_shuffler->GetActiveSetup()], "a preset's state");
        }
    }
    for (uint32_t code : {k3::kCodeNIDS, k3::kCodeNSHS, k3::kCodeMSXS, k3::kCodeK348}) {
        CPublicAlg alg(code, k3::kCodeSHUF);
        long n = presets.GetNumFactoryPresets(alg);
        for (long i = -1; i <= n; ++i) {
            std::string name;
            bool named = presets.GetFactoryPresetName(alg, i, name);
            if (named != (i >= 0 && i < n))
                finding("factory preset " + std::to_string(i) + " of " + std::to_string(n) + " is named wrongly");
        }
    }
}

void readComponentDefinitions(const CXMLElement& root)
{
    for (uint32_t component : {k3::kCodeNIDS, k3::kCodeNSHS, k3::kCodeMSXS, k3::kCodeK348, k3::fourCC("XXXX")}) {
        for (uint32_t host : {kHostNative, kHostDSP, kHostNativeOffline, kHostNativeRealtime, kHostHTDM}) {
            ZerlaComponentInfo info;
            bool valid = MakeComponentInfoFromXML(component, host, root, info);
            if (valid != info.valid)
                finding("component info: the answer and the valid flag differ");
            if (!valid) {
                if (info.error.empty())
                    finding("component info refused without a reason");
                continue;
            }
            if (info.maxSampleRate <= 0 || info.states < 0 || info.coefs < 0 || info.states > 100000000 ||
                info.coefs > 100000000)
                finding("component info accepted with a sample rate or block size out of range");
            if (info.descriptions.empty() || info.descriptions.front() != "default_stereo")
                finding("component info does not start from default_stereo");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ZerlaComponentInfo info;
    HRESULT hr = S_OK;
    std::string error;
    if (!MakeComponentInfo(k3::kCodeNIDS, kHostNative, nullptr, info) ||
        (g_shuffler = CreateK3Algorithm(k3::kCodeNIDS, kHostNative, nullptr, &hr, &error)) == nullptr) {
        std::fprintf(stderr, "fuzz: cannot create the shuffler: %s%s\n", info.error.c_str(), error.c_str());
        std::abort();
    }
    ProcessorFunctions(info).fill(g_scales, g_displays, g_graphs);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly `size` bytes, so that reading past the text is an
    // ASan finding rather than a read of the fuzzer's own buffer.
    std::vector<char> bytes(data, data + size);
    std::string error;
    CXMLElement root = CXMLTreeBuilder::BuildFromString(std::string_view(bytes.data(), bytes.size()), &error);
    if (!root) {
        if (error.empty())
            finding("the tree builder refused a text without a reason");
        return 0;
    }
    walkTree(root);
    readParameterList(root);
    readPresets(root);
    readComponentDefinitions(root);
    return 0;
}
