// The module's resources, read from this executable exactly as the module
// reads its own: each parses, agrees with the code's enums and the kernels'
// block sizes, and is found by (type, id).
#include "K3Kernel.h"
#include "K3Params.h"
#include "ModuleResources.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Loads resource (type, id) as an XML document; fails the test when missing
// or malformed.
::testing::AssertionResult loadXml(const char* type, int id, pugi::xml_document& doc)
{
    // The null module passed below stands for the binary that contains the call, here the test
    // executable.
    ModuleResource r{};
    if (!FindModuleResource(nullptr, type, id, &r))
        return ::testing::AssertionFailure() << type << " " << id << " not embedded";
    // load_buffer parses a private copy, so the embedded bytes stay unchanged and the document
    // does not depend on them.
    const pugi::xml_parse_result res = doc.load_buffer(r.data, r.size);
    if (!res)
        return ::testing::AssertionFailure() << type << " " << id << ": " << res.description() << " at "
                                             << res.offset;
    return ::testing::AssertionSuccess();
}

// Splits on any white space, so line breaks and indentation in the XML text do not matter. Empty
// text gives an empty list, which the callers' length checks then catch.
std::vector<long> parseStates(const char* text)
{
    std::vector<long> v;
    std::istringstream in(text);
    std::string tok;
    while (in >> tok) {
        char* end = nullptr;
        const long x = std::strtol(tok.c_str(), &end, 10);
        // strtol stops at the first character it cannot use: "12x" leaves end at the x. That is
        // recorded as a failure but 12 is still stored, so later checks go on with the right
        // number of entries.
        EXPECT_EQ(*end, '\0') << "token " << tok;
        v.push_back(x);
    }
    return v;
}

TEST(Resources, EachXmlResourceParsesWithItsRoot)
{
    const struct {
        const char* type;
        int id;
        const char* root;
    } cases[] = {{"XPRM", 1000, "Parameter_List"},
                 {"XPST", 1000, "PresetXMLTree"},
                 {"XCLI", 1001, "ComponentDefinitions"},
                 {"XDAE", 1000, "DAEFlags"}};
    for (const auto& c : cases) {
        pugi::xml_document doc;
        ASSERT_TRUE(loadXml(c.type, c.id, doc));
        EXPECT_STREQ(doc.document_element().name(), c.root) << c.type;
    }
}

// Loads the parameter list afresh for each test. A fatal failure in SetUp keeps the test body from
// running, so the tests may use doc without checking it.
class ParameterResource : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(loadXml("XPRM", 1000, doc)); }
    // The nodes are handles into doc, in document order, and are valid only while doc lives. A
    // parameter's position in this list is its index in the enum.
    std::vector<pugi::xml_node> params() const
    {
        std::vector<pugi::xml_node> v;
        for (pugi::xml_node p : doc.document_element().children("Parameter"))
            v.push_back(p);
        return v;
    }
    pugi::xml_document doc;
};

TEST_F(ParameterResource, NamesMatchTheEnumInOrder)
{
    const auto ps = params();
    // Must be fatal: the loop indexes ps by the enum's count, and a shorter list would be read
    // past its end.
    ASSERT_EQ(ps.size(), static_cast<size_t>(k3::NUM_PARAMS));
    for (int i = 0; i < k3::NUM_PARAMS; ++i)
        EXPECT_STREQ(ps[i].attribute("Name").value(), k3::kParamNames[i]) << "index " << i;
}

TEST_F(ParameterResource, EveryNamedFunctionAndScaleIsKnown)
{
    // Built-in names of the framework plus the ones the algorithm registers;
    // a typo here would leave a parameter silently without its function.
    const std::set<std::string> scales = {"linear", "logarithmic", "toggle", "WidthScale"};
    const std::set<std::string> displays = {"DisplayFloat0", "DisplayFloat1", "DisplayFloat2", "DisplayOnOff",
                                            "DisplayVuHold", "DisplayInv",    "DisplayVuMode", "DisplayMSMode"};
    for (pugi::xml_node p : params()) {
        const std::string name = p.attribute("Name").value();
        // A missing child converts to false, so this both fetches the scale and tests for it.
        if (pugi::xml_node s = p.child("Scale")) {
            EXPECT_TRUE(scales.count(s.child_value("ScaleType"))) << name;
            for (const char* n : {"Minimum", "Maximum", "Resolution"}) {
                const char* text = s.child_value(n);
                char* end = nullptr;
                std::strtod(text, &end);
                // Both halves are needed: on empty text strtod consumes nothing and *end is
                // already the terminator, so *text has to rule that out. Trailing characters, as
                // in "1.5dB", leave *end nonzero.
                EXPECT_TRUE(*text && *end == '\0') << name << " " << n << " '" << text << "'";
            }
            EXPECT_LT(std::strtod(s.child_value("Minimum"), nullptr), std::strtod(s.child_value("Maximum"), nullptr))
                << name;
        } else {
            EXPECT_EQ(name, "PARAM_GRAPH"); // the only parameter without a scale
        }
        // A display function is optional; only a name that is present has to be a known one.
        if (pugi::xml_node d = p.child("DisplayFunction")) {
            EXPECT_TRUE(displays.count(d.child_value())) << name;
        }
    }
}

TEST_F(ParameterResource, NotSavableAreExactlyGraphMetersAndPeaks)
{
    const auto ps = params();
    for (int i = 0; i < k3::NUM_PARAMS; ++i) {
        // Asking an absent Flags node for a child gives another empty node, so a parameter without
        // flags simply reads as false.
        const bool notSavable = ps[i].child("Flags").child("NotSavable");
        // Checks both directions: the flag must be set throughout the range from PARAM_GRAPH to
        // PARAM_OUT_VU_R and nowhere else. The presets hold -1 at these same indexes.
        EXPECT_EQ(notSavable, i >= k3::PARAM_GRAPH && i <= k3::PARAM_OUT_VU_R) << k3::kParamNames[i];
    }
    const pugi::xml_node graph = ps[k3::PARAM_GRAPH];
    EXPECT_STREQ(graph.child_value("GraphFunction"), "DrawPolyLine2");
    EXPECT_STREQ(graph.child("GraphDataSize").attribute("Type").value(), "Point");
    EXPECT_STREQ(graph.child_value("GraphDataSize"), "5");
}

// The initial state of each parameter from InitialValue: Type "double" is a
// position 0..1 (times 1000), Type "state" a state; none is state 0.
std::vector<long> initialStates(const std::vector<pugi::xml_node>& ps)
{
    std::vector<long> v;
    for (pugi::xml_node p : ps) {
        pugi::xml_node iv = p.child("InitialValue");
        // Harmless before the test for a missing element: its child_value is an empty string,
        // which converts to 0.
        const double x = std::strtod(iv.child_value(), nullptr);
        // The cast truncates, so positions get 0.5 added to round to the nearest state: 0.7506
        // gives 750.6, then 751.1, then 751. State values are taken unscaled.
        if (!iv)
            v.push_back(0);
        else if (std::string(iv.attribute("Type").value()) == "double")
            v.push_back(static_cast<long>(x * 1000 + 0.5));
        else
            v.push_back(static_cast<long>(x));
    }
    return v;
}

class PresetResource : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(loadXml("XPST", 1000, doc)); }
    pugi::xml_document doc;
};

TEST_F(PresetResource, SevenReadOnlyPresetsOfEighteenStates)
{
    const pugi::xml_node root = doc.document_element();
    EXPECT_STREQ(root.attribute("version").value(), "1");
    // Counted because the checks inside the loop would all pass on a document without presets.
    int count = 0;
    for (pugi::xml_node p : root.children("Preset")) {
        ++count;
        const std::string name = p.attribute("Name").value();
        EXPECT_STREQ(p.attribute("GenericType").value(), "SHUF") << name;
        EXPECT_STREQ(p.child("PresetHeader").child_value("PluginName"), "K3") << name;
        EXPECT_STREQ(p.child("PresetHeader").child_value("ReadOnly"), "true") << name;
        const pugi::xml_node params = p.child("PresetData").child("Parameters");
        EXPECT_STREQ(params.attribute("Type").value(), "States") << name;
        const std::vector<long> v = parseStates(params.child_value());
        // Fatal, since the loop below indexes v by parameter.
        ASSERT_EQ(v.size(), static_cast<size_t>(k3::NUM_PARAMS)) << name;
        for (int i = 0; i < k3::NUM_PARAMS; ++i) {
            // -1 marks an entry with no stored state, used for exactly the parameters flagged
            // NotSavable. The rest must lie in 0..1000, the span of a position times 1000.
            if (i >= k3::PARAM_GRAPH && i <= k3::PARAM_OUT_VU_R)
                EXPECT_EQ(v[i], -1) << name << " index " << i;
            else
                EXPECT_TRUE(v[i] >= 0 && v[i] <= 1000) << name << " index " << i;
        }
    }
    EXPECT_EQ(count, 7);
}

TEST_F(PresetResource, OnlyTheShufflerPresetsAreFiltered)
{
    // Only presets with a SubComp attribute enter the map, so comparing the whole map also proves
    // that the other presets carry no filter.
    std::map<std::string, std::string> sub;
    for (pugi::xml_node p : doc.document_element().children("Preset"))
        if (pugi::xml_attribute a = p.attribute("SubComp"))
            sub[p.attribute("Name").value()] = a.value();
    const std::map<std::string, std::string> expected = {
        {"K3 subtle improved imaging", "K348,SHUF,NIDS"},
        {"K3 spatial enhancer", "K348,SHUF,NIDS"},
    };
    EXPECT_EQ(sub, expected);
}

TEST_F(PresetResource, FullResetIsTheParametersInitialStates)
{
    // The fixture's doc holds the presets, so the parameter list needs a document of its own,
    // which must outlive the nodes in ps.
    pugi::xml_document params;
    ASSERT_TRUE(loadXml("XPRM", 1000, params));
    std::vector<pugi::xml_node> ps;
    for (pugi::xml_node p : params.document_element().children("Parameter"))
        ps.push_back(p);
    const std::vector<long> init = initialStates(ps);

    pugi::xml_node reset = doc.document_element().find_child_by_attribute("Preset", "Name", "K3 Full Reset");
    ASSERT_TRUE(reset);
    const std::vector<long> v = parseStates(reset.child("PresetData").child_value("Parameters"));
    ASSERT_EQ(v.size(), init.size());
    // Positions left out cannot be compared this way: presets hold -1 for the graph and the
    // meters, and the two modes are checked below. The positions are plain numbers, so a change in
    // parameter order means revising this list.
    for (int i : {0, 1, 2, 3, 4, 5, 11, 13, 14, 15, 17})
        EXPECT_EQ(v[i], init[i]) << k3::kParamNames[i];
    // The two mode toggles carry 2 in every preset, above their top state.
    EXPECT_EQ(v[k3::PARAM_VU_MODE], 2);
    EXPECT_EQ(v[k3::PARAM_MS_MODE], 2);
}

class ComponentResource : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(loadXml("XCLI", 1001, doc)); }
    // Returns an empty node when no description has that ID; callers test the result for that.
    pugi::xml_node description(const char* id) const
    {
        return doc.document_element().find_child_by_attribute("ProcessCodeDescription", "ID", id);
    }
    pugi::xml_document doc;
};

TEST_F(ComponentResource, NativeCountsMatchTheKernels)
{
    // The resource ids 3701 to 3704 are the ones EveryEmbeddedResourceIsFound looks up under type
    // "DSP", so the two lists must change together.
    const struct {
        const char* id;
        int states, coefs, resId;
    } cases[] = {{"K3_NoIDR_stereo", K3SH_STATES, K3SH_COEFS, 3701},
                 {"K3_NoShuf_stereo", K3NSH_STATES, K3NSH_COEFS, 3702},
                 {"K3_MSMatrix_stereo", K3MS_STATES, K3MS_COEFS, 3703},
                 {"K3_48_stereo", K348_STATES, K348_COEFS, 3704}};
    for (const auto& c : cases) {
        const pugi::xml_node d = description(c.id);
        ASSERT_TRUE(d) << c.id;
        // The default of -1 keeps a missing element apart from a genuine count of 0.
        EXPECT_EQ(d.child("States").text().as_int(-1), c.states) << c.id;
        EXPECT_EQ(d.child("Coefs").text().as_int(-1), c.coefs) << c.id;
        EXPECT_EQ(d.child("resID").text().as_int(-1), c.resId) << c.id;
        EXPECT_EQ(d.child("MaxSampleRate").text().as_int(-1), 192000) << c.id;
    }
}

TEST_F(ComponentResource, EveryMatchEndsInAFinalKnownDescription)
{
    // Kept outside the loops so that hosts gather per code over all its matches; a host repeated
    // in a second match of the same code is then noticed as well.
    std::map<std::string, std::set<std::string>> hostsByCode;
    for (pugi::xml_node sc : doc.document_element().children("SubComponent")) {
        const std::string code = sc.child_value("SubComponentType");
        for (pugi::xml_node m : sc.children("ProcessCodeMatch")) {
            std::vector<pugi::xml_node> ids;
            for (pugi::xml_node id : m.children("ProcessCodeDescriptionID"))
                ids.push_back(id);
            ASSERT_FALSE(ids.empty()) << code;
            for (size_t i = 0; i < ids.size(); ++i) {
                // An equality of two conditions: "yes" is required on the last entry and forbidden
                // on those before it. With three ids the pattern is not final, not final, final.
                EXPECT_EQ(std::string(ids[i].attribute("final").value()) == "yes", i + 1 == ids.size()) << code;
                const std::string id = ids[i].child_value();
                if (id != "default_stereo") { // the framework's own
                    EXPECT_TRUE(description(id.c_str())) << code << " names unknown " << id;
                }
            }
            // insert reports false in second when the host is already in the set for this code.
            for (pugi::xml_node h : m.children("thng"))
                EXPECT_TRUE(hostsByCode[code].insert(h.child_value()).second) << code << " lists a host twice";
        }
    }
    // Checked before the lookups below, because operator[] adds an empty entry for an unknown key
    // and would change the count. The keys include the single quotes found in the XML text.
    ASSERT_EQ(hostsByCode.size(), 4u);
    EXPECT_EQ(hostsByCode["'K348'"].size(), 3u); // DSP-card hosts only
    for (const char* code : {"'NIDS'", "'NSHS'", "'MSXS'"})
        EXPECT_EQ(hostsByCode[code].size(), 8u) << code;
}

TEST(ModuleResources, EveryEmbeddedResourceIsFound)
{
    const struct {
        const char* type;
        int id;
    } cases[] = {{"XPRM", 1000}, {"XPST", 1000}, {"XCLI", 1001}, {"XDAE", 1000}, {"DSP", 3701}, {"DSP", 3702},
                 {"DSP", 3703},  {"DSP", 3704},  {"AIFF", 100},  {"AIFF", 101},  {"AIFF", 102}, {"AIFF", 103},
                 {"AIFF", 104},  {"AIFF", 105},  {"STR", 30000}};
    for (const auto& c : cases) {
        ModuleResource r{};
        ASSERT_TRUE(FindModuleResource(nullptr, c.type, c.id, &r)) << c.type << " " << c.id;
        EXPECT_NE(r.data, nullptr);
        EXPECT_GT(r.size, 0u);
        // Reads one byte beyond the counted size: the terminator must follow the data in memory
        // but is not included in size.
        EXPECT_EQ(static_cast<const char*>(r.data)[r.size], '\0'); // readable as a C string
    }
}

TEST(ModuleResources, StringTableEntry)
{
    ModuleResource r{};
    ASSERT_TRUE(FindModuleResource(nullptr, "STR", 30000, &r));
    // Building the string from pointer and size checks the length too; a size that counted the
    // terminator would make this fail.
    EXPECT_EQ(std::string(static_cast<const char*>(r.data), r.size), "Zerla K3 Stereo Imager");
}

TEST(ModuleResources, TypeIgnoresCaseAndModuleMayBeAnAddressInside)
{
    // Static storage places this inside the executable's own image; the address of a local
    // variable would not belong to any binary.
    static const int anchor = 0;
    ModuleResource a{}, b{};
    ASSERT_TRUE(FindModuleResource(nullptr, "XPRM", 1000, &a));
    ASSERT_TRUE(FindModuleResource(const_cast<int*>(&anchor), "xprm", 1000, &b));
    // Equal pointers show that both calls reached the same embedded entry, not merely equal
    // contents.
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a.size, b.size);
}

TEST(ModuleResources, FailsCleanlyAndLeavesTheResultAlone)
{
    // Marker values that are never dereferenced. They differ from null and 0, so a failed lookup
    // that cleared its result would be noticed too.
    const ModuleResource untouched{reinterpret_cast<const void*>(0x1234), 77};
    // Each row spoils one argument of a lookup that otherwise succeeds. The last two ask for a
    // resource this executable does have, so falling back to its own table for a foreign or
    // unmapped address would show. The type rows require a match of the whole name, not of a
    // prefix.
    const struct {
        HMODULE module;
        const char* type;
        int id;
        const char* what;
    } cases[] = {
        {nullptr, "XPRM", 999, "unknown id"},
        {nullptr, "XGUX", 1000, "unknown type"},
        {nullptr, "XPR", 1000, "type prefix"},
        {nullptr, "XPRMX", 1000, "longer type"},
        {nullptr, "", 1000, "empty type"},
        {nullptr, nullptr, 1000, "null type"},
        {dlsym(RTLD_DEFAULT, "gnu_get_libc_version"), "XPRM", 1000, "address in another binary"},
        {reinterpret_cast<HMODULE>(static_cast<uintptr_t>(16)), "XPRM", 1000, "address in no binary"},
    };
    for (const auto& c : cases) {
        ModuleResource r = untouched;
        EXPECT_FALSE(FindModuleResource(c.module, c.type, c.id, &r)) << c.what;
        EXPECT_EQ(r.data, untouched.data) << c.what;
        EXPECT_EQ(r.size, untouched.size) << c.what;
    }
    // The resource exists, so the null result pointer is the sole cause of failure.
    EXPECT_FALSE(FindModuleResource(nullptr, "XPRM", 1000, nullptr));
}

} // namespace

namespace {

// The probe module embeds its own resources ("PRB" 1 and "STR" 30000).
class ResourceProbe : public ::testing::Test {
protected:
    using FindFn = bool (*)(HMODULE, const char*, int, ModuleResource*);
    using AddressFn = const void* (*)();

    void SetUp() override
    {
        // RTLD_NOW resolves the probe's symbols here, so an unresolved one fails with dlerror's
        // text instead of in the middle of a test. RTLD_LOCAL keeps its symbols from serving
        // libraries loaded later.
        lib = dlopen(K3_RESOURCE_PROBE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        // The plain names work because the probe exports them as extern "C". The casts are
        // unchecked, so FindFn and AddressFn must be kept equal to the probe's signatures by hand.
        find = reinterpret_cast<FindFn>(dlsym(lib, "probeFind"));
        address = reinterpret_cast<AddressFn>(dlsym(lib, "probeAddress"));
        ASSERT_TRUE(find && address);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when lib may still be null. Once the module is
        // closed, the function pointers and resource data obtained from it are no longer valid.
        if (lib)
            dlclose(lib);
    }
    void* lib = nullptr;
    FindFn find = nullptr;
    AddressFn address = nullptr;
};

TEST_F(ResourceProbe, EachBinarySeesItsOwnTableOnly)
{
    // An address in the executable, handed to the probe below as a foreign handle.
    static const int inExecutable = 0;
    ModuleResource r{};

    // Inside the module: its own resources, by null or by its own address.
    ASSERT_TRUE(find(nullptr, "PRB", 1, &r));
    // The trailing newline belongs to the resource and is part of its counted size.
    EXPECT_EQ(std::string(static_cast<const char*>(r.data), r.size), "probe module resource\n");
    ASSERT_TRUE(find(const_cast<void*>(address()), "STR", 30000, &r));
    EXPECT_EQ(std::string(static_cast<const char*>(r.data), r.size), "probe string");

    // Same (type, id) in both binaries: each answers its own.
    ASSERT_TRUE(FindModuleResource(nullptr, "STR", 30000, &r));
    // Both binaries hold "STR" 30000 with different text, so the content tells which table
    // answered; r held the probe's string until this call.
    EXPECT_EQ(std::string(static_cast<const char*>(r.data), r.size), "Zerla K3 Stereo Imager");

    // Neither reaches into the other.
    EXPECT_FALSE(find(nullptr, "XPRM", 1000, &r));
    // The address does belong to a binary with this resource, yet the probe's copy of the function
    // must refuse it: a handle selects only the table of the binary doing the lookup. The last
    // check is the same case in the other direction.
    EXPECT_FALSE(find(const_cast<int*>(&inExecutable), "XPRM", 1000, &r));
    EXPECT_FALSE(FindModuleResource(nullptr, "PRB", 1, &r));
    EXPECT_FALSE(FindModuleResource(const_cast<void*>(address()), "PRB", 1, &r));
}

} // namespace
