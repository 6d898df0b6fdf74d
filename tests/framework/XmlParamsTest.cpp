// The XML reader, the parameter-list and preset readers, the built-in scales
// and display texts, and the component definitions.
#include "ComponentInfo.h"
#include "ControlParam.h"
#include "PresetsManager.h"
#include "ZerlaHelpers.h"
#include "zrXML.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Reads a file given relative to the source tree. One that can't be opened yields an empty string
// and no error here, so callers check the parsed root before using it.
std::string readSourceFile(const char* rel)
{
    std::ifstream f(std::string(K3_SOURCE_DIR) + "/" + rel);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Parses and builds in one step; either stage can fail, and both put their reason in the same
// error string. The three function maps are empty, so only names the framework knows by itself
// resolve.
bool buildParams(const std::string& xml, std::vector<sCONTROL_PARAM>& out, std::string& error)
{
    CXMLElement root = CXMLTreeBuilder::BuildFromString(xml, &error);
    if (!root)
        return false;
    return BuildControlParams(root, {}, {}, {}, out, error);
}

// Wraps the body in an otherwise complete list with one named parameter, so a test case spells out
// only the part it breaks.
std::string oneParam(const std::string& body)
{
    return "<Parameter_List><Parameter Name=\"P\">" + body + "</Parameter></Parameter_List>";
}

// A valid scale for cases whose fault lies in another element. It gives the states 0 to 1000,
// which the InitialOutOfRange case depends on.
const char* kLinear = "<Scale><Minimum>-24</Minimum><Maximum>0</Maximum><Resolution>0.1</Resolution>"
                      "<ScaleType>linear</ScaleType></Scale>";

} // namespace

TEST(ZrXml, ReadsElementsAttributesAndSkipsComments)
{
    std::string err;
    CXMLElement root = CXMLTreeBuilder::BuildFromString(
        "<R a='1'><!-- note --><C>  x </C><C>y</C><D/></R>", &err);
    ASSERT_TRUE(root) << err;
    EXPECT_EQ(root.GetName(), "R");
    EXPECT_EQ(root.GetAttribute("a"), "1");
    EXPECT_FALSE(root.HasAttribute("b"));
    // Two C elements and one D; the comment isn't counted as a child.
    EXPECT_EQ(root.GetChildren().size(), 3u);
    EXPECT_EQ(root.GetChildren("C").size(), 2u);
    std::string t;
    // With several children of the same name the first one answers, and the blanks around its text
    // are trimmed.
    EXPECT_TRUE(root.GetChildText("C", t));
    EXPECT_EQ(t, "x");
    EXPECT_FALSE(root.GetChild("Z"));
    EXPECT_FALSE(root.GetChild("Z").GetChild("Y")); // a missing element answers empty all the way down
}

TEST(ZrXml, MalformedTextAndMissingResourceGiveAnErrorText)
{
    std::string err;
    EXPECT_FALSE(CXMLTreeBuilder::BuildFromString("<R><C></R>", &err));
    EXPECT_NE(err.find("XML error"), std::string::npos) << err;
    EXPECT_FALSE(CXMLTreeBuilder::BuildFromResource("XPRM", 424242, nullptr, &err));
    EXPECT_NE(err.find("not found"), std::string::npos) << err;
}

// The whole text must be one finite number. Blanks around it are fine, but trailing characters, a
// second number, an empty text, "nan", "inf" and a value too large for a double ("1e999") are
// refused.
TEST(ZrXml, StrictNumbers)
{
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {{"1", true, 1},      {" -24 ", true, -24}, {"0.1", true, 0.1}, {"1e3", true, 1000},
                 {"", false, 0},      {"abc", false, 0},    {"1.5x", false, 0}, {"1 2", false, 0},
                 {"nan", false, 0},   {"inf", false, 0},    {"1e999", false, 0}};
    for (const Case& c : cases) {
        double v = -1;
        EXPECT_EQ(ParseXMLDouble(c.text, v), c.ok) << c.text;
        // The value is compared only after a successful parse; what a refused text leaves in v
        // isn't part of this test.
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    long l = 0;
    EXPECT_TRUE(ParseXMLLong("-1", l));
    EXPECT_EQ(l, -1);
    // A fraction is refused, not truncated to 2.
    EXPECT_FALSE(ParseXMLLong("2.5", l));
}

// One broken parameter list. The name becomes part of the generated test's name, so it has to be
// unique and made of letters, digits or underscores.
struct BadParamCase {
    const char* name;
    std::string xml;
    const char* expect; // part of the error text
};

class MalformedParameterList : public testing::TestWithParam<BadParamCase> {};

TEST_P(MalformedParameterList, IsRefusedWithAClearReason)
{
    std::vector<sCONTROL_PARAM> params;
    std::string err;
    EXPECT_FALSE(buildParams(GetParam().xml, params, err));
    // A refused list must leave no half-built records behind in the output vector.
    EXPECT_TRUE(params.empty());
    EXPECT_NE(err.find(GetParam().expect), std::string::npos) << err;
}

// Each case breaks one rule and names a fragment of the message it should cause. For a toggle,
// Resolution is the number of states, so 2.5 can't be right; a logarithmic scale needs a positive
// minimum, so 0 is refused; and an initial state of 1001 is one past the last state of the linear
// scale.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedParameterList,
    testing::Values(
        BadParamCase{"WrongRoot", "<Parameters/>", "Parameter_List"},
        BadParamCase{"Empty", "<Parameter_List/>", "no Parameter"},
        BadParamCase{"NoName", "<Parameter_List><Parameter/></Parameter_List>", "has no Name"},
        BadParamCase{"MissingMaximum",
                     oneParam("<Scale><Minimum>0</Minimum><Resolution>1</Resolution><ScaleType>linear</ScaleType></Scale>"),
                     "missing element Scale/Maximum"},
        BadParamCase{"NumberDoesNotParse",
                     oneParam("<Scale><Minimum>zero</Minimum><Maximum>1</Maximum><Resolution>1</Resolution>"
                              "<ScaleType>linear</ScaleType></Scale>"),
                     "'zero' is not a number"},
        BadParamCase{"UnknownScale",
                     oneParam("<Scale><Minimum>0</Minimum><Maximum>1</Maximum><Resolution>1</Resolution>"
                              "<ScaleType>cubic</ScaleType></Scale>"),
                     "unknown ScaleType 'cubic'"},
        BadParamCase{"FractionalToggle",
                     oneParam("<Scale><Minimum>0</Minimum><Maximum>1</Maximum><Resolution>2.5</Resolution>"
                              "<ScaleType>toggle</ScaleType></Scale>"),
                     "whole number of states"},
        BadParamCase{"LogFromZero",
                     oneParam("<Scale><Minimum>0</Minimum><Maximum>10</Maximum><Resolution>1</Resolution>"
                              "<ScaleType>logarithmic</ScaleType></Scale>"),
                     "positive"},
        BadParamCase{"UnknownDisplay", oneParam(std::string(kLinear) + "<DisplayFunction>DisplayHex</DisplayFunction>"),
                     "unknown DisplayFunction"},
        BadParamCase{"UnknownGraph", oneParam("<GraphFunction>Draw</GraphFunction>"), "unknown GraphFunction"},
        BadParamCase{"UnknownFlag", oneParam(std::string(kLinear) + "<Flags><Hidden/></Flags>"), "unknown flag"},
        BadParamCase{"InitialOutOfRange", oneParam(std::string(kLinear) + "<InitialValue Type=\"state\">1001</InitialValue>"),
                     "outside the states 0..1000"},
        BadParamCase{"InitialNotANumber", oneParam(std::string(kLinear) + "<InitialValue Type=\"state\">5a</InitialValue>"),
                     "InitialValue '5a'"},
        BadParamCase{"InitialType", oneParam(std::string(kLinear) + "<InitialValue Type=\"percent\">5</InitialValue>"),
                     "neither"},
        BadParamCase{"GraphSizeType", oneParam("<GraphDataSize Type=\"Line\">5</GraphDataSize>"), "not \"Point\""}),
    [](const testing::TestParamInfo<BadParamCase>& i) { return i.param.name; });

TEST(ParameterList, RealResourceBuildsEighteenRecordsWithTheTable)
{
    // The plug-in adds WidthScale and three display functions; stand-ins are
    // enough here to see that the framework reads everything else right.
    ScaleFunctionsMap scales{{"WidthScale", {LinearStateToReal, LinearRealToState}}};
    // Writes a single "?" so the functions the XML asks for exist by name; none of the checks
    // below depends on that text.
    auto dummy = [](int32_t, double, std::string& t) { t.assign(1, '?'); };
    DisplayFunctionsMap displays{{"DisplayInv", dummy}, {"DisplayVuMode", dummy}, {"DisplayMSMode", dummy}};
    GraphFunctionsMap graphs{{"DrawPolyLine2", [](uint32_t, void*, bool, Rect, intptr_t) {}}};
    std::string err;
    CXMLElement root = CXMLTreeBuilder::BuildFromString(readSourceFile("plugin/resources/parameters.xml"), &err);
    ASSERT_TRUE(root) << err;
    std::vector<sCONTROL_PARAM> p;
    ASSERT_TRUE(BuildControlParams(root, scales, displays, graphs, p, err)) << err;
    // This has to stop the test on failure, because the rows below index records up to 17.
    ASSERT_EQ(p.size(), 18u);
    // A sample of the records, not all of them. The graph at index 6 has no states at all, and
    // indexes 6, 7 and 8 must stay out of saved data.
    struct Row {
        int index;
        int32_t states, initial;
        EParamType type;
        bool savable;
    } rows[] = {{0, 1001, 1000, eParamTypeContinuous, true}, {1, 1001, 500, eParamTypeContinuous, true},
                {2, 1001, 0, eParamTypeContinuous, true},    {3, 1001, 447, eParamTypeContinuous, true},
                {6, 0, 0, eParamTypeGraph, false},           {7, 2, 0, eParamTypeToggle, false},
                {8, 1001, 0, eParamTypeContinuous, false},   {11, 3, 0, eParamTypeToggle, true},
                {12, 2, 0, eParamTypeToggle, true},          {17, 1001, 500, eParamTypeContinuous, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(p[r.index].name);
        EXPECT_EQ(p[r.index].NumStates(), r.states);
        EXPECT_EQ(p[r.index].defaultState, r.initial);
        // The initial state must reach setup B as well, not just the default field.
        EXPECT_EQ(p[r.index].state[eSetupB], r.initial);
        EXPECT_EQ(p[r.index].type, r.type);
        EXPECT_EQ(p[r.index].IsSavable(), r.savable);
    }
    EXPECT_EQ(p[6].GetGraphSize(eSetupA), 40u);
    EXPECT_EQ(p[3].label, "Freq");
    EXPECT_EQ(p[3].units, "Hz");
    EXPECT_EQ(p[9].display, nullptr); // PARAM_CLIP_R shows no text
    // The text is already filled in when the list is built: record 0 starts at state 1000, the top
    // of its range.
    EXPECT_EQ(p[0].valueString, "0.0");
}

// The scale fields are minimum, maximum, resolution, the reciprocal of the resolution, and the
// number of states. A range with 1001 states has 1000 steps, so state 500 of -24..0 is -24 + 24 *
// 500 / 1000 = -12.
TEST(Scales, BuiltInConversionsAndTheirInverses)
{
    sSCALE_INFO lin{-24, 0, 0.1, 10, 1001};
    EXPECT_DOUBLE_EQ(LinearStateToReal(0, lin), -24.0);
    EXPECT_DOUBLE_EQ(LinearStateToReal(1000, lin), 0.0);
    EXPECT_DOUBLE_EQ(LinearStateToReal(500, lin), -12.0);
    sSCALE_INFO trim{-3, 3, 0.1, 10, 1001};
    EXPECT_DOUBLE_EQ(LinearStateToReal(582, trim), -3 + 6 * 0.582); // not quantised to 0.5
    sSCALE_INFO freq{350, 1400, 1, 1, 1001};
    // Logarithmic steps are equal ratios: 350 * (1400 / 350)^0.447 is about 650.4, hence the
    // tolerance of 1.
    EXPECT_NEAR(LogStateToReal(447, freq), 650.0, 1.0);
    EXPECT_DOUBLE_EQ(LogStateToReal(0, freq), 350.0);
    // For a toggle the resolution is the state count, 3, and with a minimum of 0 the state number
    // is also the value.
    sSCALE_INFO tog{0, 2, 3, 1.0 / 3, 3};
    EXPECT_DOUBLE_EQ(ToggleStateToReal(2, tog), 2.0);

    // Reverse conversions round to the nearest state and stay in range.
    struct Case {
        double v;
        int32_t lin, log, tog;
    } cases[] = {{-12.0, 500, 0, 0},   {-12.04, 498, 0, 0}, {-12.026, 499, 0, 0}, {5.0, 1000, 0, 2},
                 {-100.0, 0, 0, 0},    {650.0, 1000, 447, 2}, {1.4, 1000, 0, 1}, {1.6, 1000, 0, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(LinearRealToState(c.v, lin), c.lin) << c.v;
        EXPECT_EQ(LogRealToState(c.v, freq), c.log) << c.v;
        EXPECT_EQ(ToggleRealToState(c.v, tog), c.tog) << c.v;
    }
    // State to value and back must give the same state, or a setting would drift each time it's
    // converted. The list covers both ends, their neighbours and one in the middle.
    for (int32_t s : {0, 1, 447, 999, 1000}) {
        EXPECT_EQ(LinearRealToState(LinearStateToReal(s, lin), lin), s);
        EXPECT_EQ(LogRealToState(LogStateToReal(s, freq), freq), s);
    }
}

// A small negative value that rounds to zero loses its sign, so -0.04 reads "0.0" and not "-0.0".
// DisplayOnOff still says "Off" at 0.9, and DisplayVuHold takes decibels and shows the -144 floor
// as "-inf".
TEST(Scales, BuiltInDisplayTexts)
{
    struct Case {
        tDisplayFunction f;
        double v;
        const char* text;
    } cases[] = {{DisplayFloat0, 649.6, "650"},  {DisplayFloat1, 0.492, "0.5"}, {DisplayFloat1, -0.04, "0.0"},
                 {DisplayFloat1, -24.0, "-24.0"}, {DisplayFloat2, 0.375, "0.38"}, {DisplayFloat2, 3.0, "3.00"},
                 {DisplayOnOff, 0.9, "Off"},     {DisplayOnOff, 1.0, "On"},     {DisplayVuHold, -6.0206, "-6.0"},
                 {DisplayVuHold, -144.0, "-inf"}};
    for (const Case& c : cases) {
        std::string t;
        // The first argument is the parameter index, which is 0 for all of these cases.
        c.f(0, c.v, t);
        EXPECT_EQ(t, c.text) << c.v;
    }
}

TEST(Scales, RecordConversionsFollowTheirFunctionsAndFlags)
{
    sCONTROL_PARAM p;
    p.scale = {-24, 0, 0.1, 10, 1001};
    p.stateToReal = LinearStateToReal;
    p.realToState = LinearRealToState;
    p.display = DisplayFloat1;
    p.state[eSetupA] = 500;
    EXPECT_DOUBLE_EQ(p.UpdateRealWorldFromState(eSetupA), -12.0);
    // With bit 4 a value set directly stays while it still maps to the state.
    p.flags.Set(kParamFlagKeepRealWorld);
    p.realWorld[eSetupA] = -12.01;
    // -12.01 maps to 11.99 / 24 * 1000 = 499.6, which rounds to the current state 500, so the
    // finer value is kept instead of going back to -12.
    EXPECT_DOUBLE_EQ(p.UpdateRealWorldFromState(eSetupA), -12.01);
    p.state[eSetupA] = 600;
    // The kept -12.01 no longer matches state 600, so the value is computed anew: -24 + 24 * 0.6 =
    // -9.6.
    EXPECT_DOUBLE_EQ(p.UpdateRealWorldFromState(eSetupA), -9.6);
    p.realWorld[eSetupA] = 7.0;
    // 7.0 lies above the maximum of 0 and is clamped to the last state.
    EXPECT_EQ(p.UpdateStateFromRealWorld(eSetupA), 1000);
    std::string t;
    // The text is made for the state passed in, 0, and not for the current state 1000.
    p.TranslateValueString(0, t);
    EXPECT_EQ(t, "-24.0");

    sCONTROL_PARAM bare; // no functions: conversions leave things alone
    bare.state[eSetupA] = 3;
    bare.realWorld[eSetupA] = 2.5;
    bare.valueString = "keep";
    // Without a conversion function the result is 0.0, whatever the state; the stored 2.5 isn't
    // returned.
    EXPECT_DOUBLE_EQ(bare.StateToRealWorld(7), 0.0);
    EXPECT_EQ(bare.UpdateStateFromRealWorld(eSetupA), 3);
    bare.UpdateValueString(eSetupA);
    EXPECT_EQ(bare.valueString, "keep");
    EXPECT_EQ(bare.GetGraphSize(eSetupA), 0u);
    // This record refuses to have the flag set, while clearing it succeeds.
    EXPECT_FALSE(bare.SetToAutomateFlag(true));
    EXPECT_TRUE(bare.SetToAutomateFlag(false));
}

// One broken preset: the suffix of the test's name, the Preset element alone, and a part of the
// error text it must cause.
struct BadPresetCase {
    const char* name;
    const char* preset;
    const char* expect;
};

class MalformedPresets : public testing::TestWithParam<BadPresetCase> {};

TEST_P(MalformedPresets, AreRefusedWithAClearReason)
{
    // The root element is added here and is always valid, so a refusal comes from the preset
    // inside it.
    std::string xml = std::string("<PresetXMLTree version=\"1\">") + GetParam().preset + "</PresetXMLTree>";
    std::string err;
    CXMLElement root = CXMLTreeBuilder::BuildFromString(xml, &err);
    ASSERT_TRUE(root) << err;
    CPresetsManager m;
    // The 3 is the number of parameters, and each preset must bring exactly that many states.
    EXPECT_FALSE(m.LoadFromXML(root, 3, err));
    EXPECT_TRUE(m.GetAllPresets().empty());
    EXPECT_NE(err.find(GetParam().expect), std::string::npos) << err;
}

// Relies on neighbouring string literals being joined at compile time, so the argument must be a
// literal and not a variable.
#define K3_STATES(x) "<PresetData><Parameters Type=\"States\">" x "</Parameters></PresetData>"
// The state count must match in both directions, and -1 is the lowest state accepted, so -2 is
// refused. SubComp is a comma-separated list in which one bad entry, "XY", is enough to refuse the
// preset although "NIDS" before it is fine.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedPresets,
    testing::Values(
        BadPresetCase{"TooFewStates", "<Preset Name=\"a\" GenericType=\"SHUF\">" K3_STATES("1 2") "</Preset>",
                      "has 2 states, the parameter list has 3"},
        BadPresetCase{"TooManyStates", "<Preset Name=\"a\" GenericType=\"SHUF\">" K3_STATES("1 2 3 4") "</Preset>",
                      "has 4 states"},
        BadPresetCase{"NotANumber", "<Preset Name=\"a\" GenericType=\"SHUF\">" K3_STATES("1 x 3") "</Preset>",
                      "state 'x'"},
        BadPresetCase{"BelowMinusOne", "<Preset Name=\"a\" GenericType=\"SHUF\">" K3_STATES("1 -2 3") "</Preset>",
                      "state '-2'"},
        BadPresetCase{"NoData", "<Preset Name=\"a\" GenericType=\"SHUF\"/>", "missing element PresetData"},
        BadPresetCase{"WrongType",
                      "<Preset Name=\"a\" GenericType=\"SHUF\"><PresetData><Parameters Type=\"Chunk\">1 2 3"
                      "</Parameters></PresetData></Preset>",
                      "not \"States\""},
        BadPresetCase{"BadGenericType", "<Preset Name=\"a\" GenericType=\"SH\">" K3_STATES("1 2 3") "</Preset>",
                      "four-character"},
        BadPresetCase{"BadSubComp", "<Preset Name=\"a\" GenericType=\"SHUF\" SubComp=\"NIDS,XY\">" K3_STATES("1 2 3")
                      "</Preset>", "SubComp entry 'XY'"},
        BadPresetCase{"NoName", "<Preset GenericType=\"SHUF\">" K3_STATES("1 2 3") "</Preset>", "has no Name"}),
    [](const testing::TestParamInfo<BadPresetCase>& i) { return i.param.name; });

TEST(Presets, RealResourceOffersPresetsPerComponent)
{
    std::string err;
    CXMLElement root = CXMLTreeBuilder::BuildFromString(readSourceFile("plugin/resources/presets.xml"), &err);
    ASSERT_TRUE(root) << err;
    CPresetsManager m;
    // 18 is the size of the real parameter list, so this also holds the two resource files to each
    // other.
    ASSERT_TRUE(m.LoadFromXML(root, 18, err)) << err;
    ASSERT_EQ(m.GetAllPresets().size(), 7u);
    // How many of the seven presets each component is offered; two of them are held back from NSHS
    // and MSXS.
    struct Case {
        const char* code;
        long offered;
    } cases[] = {{"NIDS", 7}, {"K348", 7}, {"NSHS", 5}, {"MSXS", 5}};
    const uint32_t shuf = ZFourCC('S', 'H', 'U', 'F');
    for (const Case& c : cases) {
        uint32_t code = 0;
        ZParseFourCC(c.code, code);
        EXPECT_EQ(m.GetNumFactoryPresets(CPublicAlg(code, shuf)), c.offered) << c.code;
    }
    // Another generic type is offered nothing; an index past the end has no name.
    EXPECT_EQ(m.GetNumFactoryPresets(CPublicAlg(ZFourCC('N', 'I', 'D', 'S'), ZFourCC('E', 'Q', 'U', 'A'))), 0);
    std::string name;
    EXPECT_TRUE(m.GetFactoryPresetName(CPublicAlg(ZFourCC('N', 'S', 'H', 'S'), shuf), 1, name));
    EXPECT_EQ(name, "K3 Left at -3dB"); // the two shuffler presets are skipped
    // The index counts only the presets offered to this component: NSHS has five, so 0 to 4 are
    // valid and 5 is the first past the end.
    EXPECT_FALSE(m.GetFactoryPresetName(CPublicAlg(ZFourCC('N', 'S', 'H', 'S'), shuf), 5, name));
    const CPresetInfo* full = m.GetAllPresets()[0].get();
    EXPECT_EQ(full->GetPresetName(), "K3 Full Reset");
    EXPECT_EQ(full->GetPluginName(), "K3");
    EXPECT_TRUE(full->GetFlag(ePresetFlagReadOnly));
    EXPECT_EQ(full->GetGenericType(), ZFourCC('S', 'H', 'U', 'F'));
    // No component list means no restriction to particular components: NIDS and K348, which are
    // offered all seven, get this one too.
    EXPECT_TRUE(full->subComponents.empty());
    ASSERT_NE(full->GetStates(), nullptr);
    EXPECT_EQ(full->GetStates()->states[12], 2);
    // Index 8 belongs to a parameter that isn't savable, and its place in the list holds -1
    // instead of a real state.
    EXPECT_EQ(full->GetStates()->states[8], -1);
}

// A component and host code with the definition they should give. In an invalid case the remaining
// fields are placeholders that aren't compared.
struct ComponentCase {
    const char* code;
    const char* host;
    bool valid, native, listed;
    long states, coefs;
};

class ComponentDefinitions : public testing::TestWithParam<ComponentCase> {};

TEST_P(ComponentDefinitions, LayerTheDescriptionsForTheHost)
{
    const ComponentCase& c = GetParam();
    std::string err;
    CXMLElement root = CXMLTreeBuilder::BuildFromString(readSourceFile("plugin/resources/components.xml"), &err);
    ASSERT_TRUE(root) << err;
    uint32_t code = 0, host = 0;
    ZParseFourCC(c.code, code);
    ZParseFourCC(c.host, host);
    ZerlaComponentInfo info;
    // Called for valid and invalid codes alike; the error text is printed if the answer is not the
    // expected one.
    EXPECT_EQ(MakeComponentInfoFromXML(code, host, root, info), c.valid) << info.error;
    if (!c.valid)
        return;
    EXPECT_EQ(info.native, c.native);
    EXPECT_EQ(info.hostListed, c.listed);
    EXPECT_EQ(info.states, c.states);
    EXPECT_EQ(info.coefs, c.coefs);
    EXPECT_EQ(info.maxSampleRate, 192000);
    // Descriptions are collected in order, and the shared one comes first in each valid case; the
    // states and coefficient counts still differ by component.
    EXPECT_EQ(info.descriptions.front(), "default_stereo");
}

// The DX host codes give a native result and pcDS doesn't. K348 with pcDX is valid but not listed:
// the component still gets its definition and counts, and only hostListed tells the difference. An
// unknown component, ABCD, is refused outright.
INSTANTIATE_TEST_SUITE_P(Cases, ComponentDefinitions,
                         testing::Values(ComponentCase{"NIDS", "pcDX", true, true, true, 10, 12},
                                         ComponentCase{"NIDS", "pcDS", true, false, true, 10, 12},
                                         ComponentCase{"NSHS", "htDX", true, true, true, 4, 6},
                                         ComponentCase{"MSXS", "pcDX", true, true, true, 1, 3},
                                         ComponentCase{"K348", "pcDS", true, false, true, 15, 11},
                                         ComponentCase{"K348", "pcDX", true, true, false, 15, 11},
                                         ComponentCase{"ABCD", "pcDX", false, false, false, 0, 0}));

TEST(ComponentDefinitionsErrors, MissingCountOrDescriptionIsAClearError)
{
    // Complete except for Coefs, so the error must name that element and can't come from anything
    // else.
    const char* noCoefs = "<ComponentDefinitions><SubComponent><SubComponentType Name='x'>'NIDS'</SubComponentType>"
                          "<ProcessCodeMatch><thng>'pcDX'</thng><ProcessCodeDescriptionID final='yes'>d"
                          "</ProcessCodeDescriptionID></ProcessCodeMatch></SubComponent>"
                          "<ProcessCodeDescription ID='d'><MaxSampleRate>1</MaxSampleRate><resID>1</resID>"
                          "<States>1</States></ProcessCodeDescription></ComponentDefinitions>";
    // The same match, but the description 'd' it refers to is defined nowhere, so the lookup
    // itself has to fail.
    const char* undefined = "<ComponentDefinitions><SubComponent><SubComponentType Name='x'>'NIDS'</SubComponentType>"
                            "<ProcessCodeMatch><thng>'pcDX'</thng><ProcessCodeDescriptionID final='yes'>d"
                            "</ProcessCodeDescriptionID></ProcessCodeMatch></SubComponent></ComponentDefinitions>";
    struct Case {
        const char* xml;
        const char* expect;
    } cases[] = {{noCoefs, "missing element Coefs"}, {undefined, "'d' is not defined"}};
    for (const Case& c : cases) {
        std::string err;
        CXMLElement root = CXMLTreeBuilder::BuildFromString(c.xml, &err);
        // Both texts are well-formed XML; the faults must be found when the definition is put
        // together, not by the parser.
        ASSERT_TRUE(root) << err;
        ZerlaComponentInfo info;
        EXPECT_FALSE(MakeComponentInfoFromXML(ZFourCC('N', 'I', 'D', 'S'), ZFourCC('p', 'c', 'D', 'X'), root, info));
        EXPECT_NE(info.error.find(c.expect), std::string::npos) << info.error;
    }
}
