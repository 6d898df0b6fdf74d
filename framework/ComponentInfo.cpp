// ComponentInfo.cpp - reading and layering the component definitions.
#include "ComponentInfo.h"

#include "ZerlaHelpers.h"

#include <map>

namespace {

// Codes in the resource are written in single quotes: 'NIDS'.
bool quotedCode(const std::string& raw, uint32_t& code)
{
    // Quotes are stripped only from exactly six characters: 'NIDS' with its quotes becomes NIDS.
    // Other text goes to the parser unchanged, so a bare NIDS works too.
    std::string t = TrimXMLText(raw);
    if (t.size() == 6 && t.front() == '\'' && t.back() == '\'')
        t = t.substr(1, 4);
    return ZParseFourCC(t, code);
}

// dsp and hasNative are independent and may both be set. The four counts mean something only when
// hasNative is true.
struct Description {
    bool dsp = false;
    bool hasNative = false;
    long maxSampleRate = 0, resId = 0, states = 0, coefs = 0;
};

// One malformed description fails the whole read, even if the requested component never refers to
// it.
bool readDescriptions(const CXMLElement& root, std::map<std::string, Description>& out, std::string& error)
{
    for (const CXMLElement& d : root.GetChildren("ProcessCodeDescription")) {
        std::string id;
        if (!d.GetAttribute("ID", id) || id.empty()) {
            error = "ProcessCodeDescription without ID";
            return false;
        }
        Description desc;
        desc.dsp = d.GetChild("CanRunOn").IsValid() || d.GetChild("CodeNum").IsValid();
        // Any one of these three elements makes all four fields mandatory. A resID alone does not
        // count: the description is stored with hasNative false and its resID is not read.
        if (d.GetChild("States") || d.GetChild("Coefs") || d.GetChild("MaxSampleRate")) {
            const char* fields[] = {"MaxSampleRate", "resID", "States", "Coefs"};
            // Runs parallel to fields, so both arrays must keep the same order.
            long* dest[] = {&desc.maxSampleRate, &desc.resId, &desc.states, &desc.coefs};
            for (int i = 0; i < 4; ++i) {
                std::string t;
                if (!d.GetChildText(fields[i], t)) {
                    error = "description " + id + ": missing element " + fields[i];
                    return false;
                }
                // Zero and 100000000 are both accepted; a zero sample rate is caught only after
                // layering.
                if (!ParseXMLLong(t, *dest[i]) || *dest[i] < 0 || *dest[i] > 100000000) {
                    error = "description " + id + ": " + fields[i] + " '" + t + "' is not a count";
                    return false;
                }
            }
            desc.hasNative = true;
        }
        // A repeated ID replaces the earlier description.
        out[id] = desc;
    }
    return true;
}

} // namespace

// Picks the SubComponent by component code, then its ProcessCodeMatch by process code, then layers
// the descriptions that match lists. On failure valid is false and error is set, but fields filled
// before the failure keep their values.
bool MakeComponentInfoFromXML(uint32_t componentCode, uint32_t processCode, const CXMLElement& root,
                              ZerlaComponentInfo& info)
{
    // The module is the one input carried in through info, so it is saved across the reset.
    HMODULE module = info.module;
    info = ZerlaComponentInfo{};
    info.componentCode = componentCode;
    info.processCode = processCode;
    info.module = module;
    auto fail = [&](const std::string& why) {
        info.error = "component definitions: " + why;
        info.valid = false;
        return false;
    };
    if (!root || root.GetName() != "ComponentDefinitions")
        return fail("root element is not ComponentDefinitions");

    std::map<std::string, Description> descs;
    std::string err;
    if (!readDescriptions(root, descs, err))
        return fail(err);

    CXMLElement sub;
    for (const CXMLElement& s : root.GetChildren("SubComponent")) {
        CXMLElement t = s.GetChild("SubComponentType");
        uint32_t code = 0;
        if (t && quotedCode(t.GetText(), code) && code == componentCode) {
            sub = s;
            info.name = t.GetAttribute("Name");
            break;
        }
    }
    if (!sub)
        return fail("no SubComponent for '" + ZFourCCToString(componentCode) + "'");

    std::vector<CXMLElement> matches = sub.GetChildren("ProcessCodeMatch");
    if (matches.empty())
        return fail("'" + ZFourCCToString(componentCode) + "' has no ProcessCodeMatch");
    CXMLElement match;
    for (const CXMLElement& m : matches) {
        for (const CXMLElement& th : m.GetChildren("thng")) {
            uint32_t code = 0;
            if (quotedCode(th.GetText(), code) && code == processCode)
                match = m;
        }
        if (match)
            break;
    }
    // Must be recorded before the fallback below, which makes match valid even when no thng
    // carried the process code.
    info.hostListed = match.IsValid();
    if (!match)
        match = matches.front();

    // Layer: the framework's default first, then the listed ones up to the final.
    info.maxSampleRate = kDefaultStereoMaxSampleRate;
    info.descriptions.push_back("default_stereo");
    // Each native layer replaces the rate, resId, states and coefs together. With layers giving
    // 48000 and then 96000, the result is 96000 with the second layer's counts, not a mix or a
    // maximum.
    for (const CXMLElement& idEl : match.GetChildren("ProcessCodeDescriptionID")) {
        std::string id = TrimXMLText(idEl.GetText());
        bool final = idEl.GetAttribute("final") == "yes";
        // The default is already in place, so this ID needs no definition in the XML. Its final
        // attribute still ends the layering.
        if (id != "default_stereo") {
            auto it = descs.find(id);
            if (it == descs.end())
                return fail("description '" + id + "' is not defined");
            const Description& d = it->second;
            // Skips the whole description, including any native counts it has, and leaves its ID
            // out of the list. A final mark on it still stops the loop.
            if (d.dsp && !info.hostListed) {
                // Native fallback: a DSP-card description does not apply here.
            } else {
                if (d.hasNative) {
                    info.maxSampleRate = d.maxSampleRate;
                    info.resId = d.resId;
                    info.states = d.states;
                    info.coefs = d.coefs;
                }
                // No later layer sets native back to true.
                if (d.dsp)
                    info.native = false;
                info.descriptions.push_back(id);
            }
        }
        if (final)
            break;
    }
    // Tests only the layered result, so a zero rate in an early layer passes if a later one
    // replaces it.
    if (info.maxSampleRate <= 0)
        return fail("'" + ZFourCCToString(componentCode) + "' has no MaxSampleRate above 0");
    info.valid = true;
    return true;
}

bool MakeComponentInfo(uint32_t componentCode, uint32_t processCode, HMODULE module, ZerlaComponentInfo& info)
{
    // Set before the call because MakeComponentInfoFromXML keeps this field when it resets info.
    info.module = module;
    std::string err;
    CXMLElement root = CXMLTreeBuilder::BuildFromResource("XCLI", 1001, module, &err);
    if (!root) {
        // The XML step is not reached here, so info is reset by hand to keep results of an earlier
        // call from surviving.
        info = ZerlaComponentInfo{};
        info.componentCode = componentCode;
        info.processCode = processCode;
        info.module = module;
        info.error = "component definitions: " + err;
        return false;
    }
    return MakeComponentInfoFromXML(componentCode, processCode, root, info);
}
