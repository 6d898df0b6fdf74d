// IK3HostAccess, the plain-record view of a filter's parameters, meters and
// graph: it must answer what the algorithm holds and refuse what does not
// exist without changing anything. (What the meters show after a stream is
// k3's end-to-end test, which refreshes between buffers as a panel would.)
#include "ShellTestSupport.h"

#include "IK3HostAccess.h"
#include "K3Params.h"

#include <cstring>

using namespace shelltest;

namespace {

// One row of the suite below. `what` is appended to the test's name, so it must be unique and hold
// just letters, digits and underscores, which is why it reads ms_matrix. `clsid` points at the
// identifier, and `display` decides whether the last part of the test expects records or S_FALSE.
struct ComponentCase {
    const char* what;
    const CLSID* clsid;
    bool display; // meters and graph
};

class HostAccessOf : public ::testing::TestWithParam<ComponentCase> {};

// The algorithm is read directly and serves as the reference for what the interface answers. The
// display part comes last, since a component without meters and graph leaves the test early.
TEST_P(HostAccessOf, AnswersWhatTheAlgorithmHoldsAndRefusesBadIndices)
{
    ComPtr<IBaseFilter> filter = createFilter(*GetParam().clsid);
    ComPtr<IK3HostAccess> access = query<IK3HostAccess>(filter.get(), IID_IK3HostAccess);
    ASSERT_TRUE(access);
    const cALGORITHM* alg = algorithmOf(filter.get());
    // State and real-world value are kept per setup; the record shows the active one, so the
    // comparisons below pick that entry.
    const EPluginSetup setup = alg->GetActiveSetup();

    char name[kK3HostTextChars];
    ASSERT_EQ(access->GetAlgorithmName(name, sizeof name), S_OK);
    EXPECT_EQ(alg->GetAlgName(), name);

    uint32_t count = 0;
    ASSERT_EQ(access->GetParamCount(&count), S_OK);
    // Fatal, because the loop below uses this count to index the algorithm's own list and
    // dereferences what it gets.
    ASSERT_EQ(count, uint32_t(k3::NUM_PARAMS));
    for (uint32_t i = 0; i < count; ++i) {
        const sCONTROL_PARAM* p = alg->GetParam(int(i));
        SK3ParamInfo info;
        SK3ParamValue value;
        ASSERT_EQ(access->GetParamInfo(i, &info), S_OK);
        ASSERT_EQ(access->GetParam(i, &value), S_OK);
        EXPECT_EQ(p->name, info.name);
        EXPECT_EQ(p->label, info.label) << p->name;
        EXPECT_EQ(p->units, info.units) << p->name;
        EXPECT_EQ(p->NumStates(), info.numStates) << p->name;
        EXPECT_EQ(p->defaultState, info.defaultState) << p->name;
        EXPECT_EQ(p->IsSavable(), info.savable == 1) << p->name;
        EXPECT_EQ(p->state[setup], value.state) << p->name;
        int32_t state = -1;
        ASSERT_EQ(access->GetParamState(i, &state), S_OK);
        EXPECT_EQ(state, value.state) << p->name;
        EXPECT_EQ(p->realWorld[setup], value.realWorld) << p->name;
        EXPECT_EQ(p->valueString, value.text) << p->name;
        // A parameter without states has no top or bottom to compare. The two refusals after this
        // block still hold for it: with numStates 0 the first one asks for state 0, which does not
        // exist.
        if (info.numStates > 0) {
            double top = 0.0;
            ASSERT_EQ(access->GetStateValue(i, info.numStates - 1, &top), S_OK);
            EXPECT_EQ(top, info.maximum) << p->name;
            EXPECT_EQ(p->StateToRealWorld(0), info.minimum) << p->name;
        }
        double unused = 0.0;
        // A bad state of an existing parameter is E_INVALIDARG, unlike the S_FALSE of a bad
        // parameter index. States count from 0, so with 1001 of them 1000 is the top and 1001 is
        // refused.
        EXPECT_EQ(access->GetStateValue(i, info.numStates, &unused), E_INVALIDARG) << p->name;
        EXPECT_EQ(access->GetStateValue(i, -1, &unused), E_INVALIDARG) << p->name;
    }

    // A bad index answers S_FALSE and leaves the record as it was.
    SK3ParamInfo untouched;
    // The fill makes a stray write visible, even one that stores zeros.
    std::memset(&untouched, 0x5A, sizeof untouched);
    const SK3ParamInfo before = untouched;
    EXPECT_EQ(access->GetParamInfo(count, &untouched), S_FALSE);
    EXPECT_EQ(std::memcmp(&before, &untouched, sizeof before), 0);
    SK3ParamValue value;
    double real = 0.0;
    EXPECT_EQ(access->GetParam(count, &value), S_FALSE);
    EXPECT_EQ(access->GetStateValue(count, 0, &real), S_FALSE);
    EXPECT_EQ(access->SetParamState(count, 0), S_FALSE);
    int32_t state = 0x5A5A;
    EXPECT_EQ(access->GetParamState(count, &state), S_FALSE);
    EXPECT_EQ(state, 0x5A5A);
    EXPECT_EQ(access->GetParamState(0, nullptr), E_POINTER);
    EXPECT_EQ(access->GetParamInfo(0, nullptr), E_POINTER);
    EXPECT_EQ(access->GetParamCount(nullptr), E_POINTER);

    // Meters and graph as the refresh left them: the meter and over-light
    // records, and the graph's words.
    SK3MeterPeak peaks[2];
    SK3FieldPoint points[kK3FieldPoints];
    // The refresh answers S_OK for a component without meters or graph too; the difference shows
    // in the two reads that follow.
    EXPECT_EQ(access->RefreshDisplay(), S_OK);
    if (!GetParam().display) {
        EXPECT_EQ(access->GetMeterPeaks(peaks), S_FALSE);
        EXPECT_EQ(access->GetFieldPoints(points), S_FALSE);
        return;
    }
    ASSERT_EQ(access->GetMeterPeaks(peaks), S_OK);
    EXPECT_EQ(peaks[0].heldDb, alg->GetParam(k3::PARAM_OUT_VU_L)->realWorld[setup]);
    EXPECT_EQ(peaks[1].heldDb, alg->GetParam(k3::PARAM_OUT_VU_R)->realWorld[setup]);
    EXPECT_EQ(peaks[0].over, 0);
    EXPECT_EQ(peaks[1].over, 0);
    ASSERT_EQ(access->GetFieldPoints(points), S_OK);
    cALGORITHM* mutableAlg = algorithmOf(filter.get());
    const uint8_t* graph = mutableAlg->GetParam(k3::PARAM_GRAPH)->GetGraph(setup);
    ASSERT_NE(graph, nullptr);
    // The graph is compared byte for byte over kK3FieldPoints records, so SK3FieldPoint and the
    // graph's own words must keep the same layout.
    EXPECT_EQ(std::memcmp(points, graph, sizeof points), 0);
}

INSTANTIATE_TEST_SUITE_P(Components, HostAccessOf,
                         ::testing::Values(ComponentCase{"shuffler", &k3::CLSID_K3Shuffler, true},
                                           ComponentCase{"imager", &k3::CLSID_K3Imager, true},
                                           ComponentCase{"ms_matrix", &k3::CLSID_K3MsMatrix, false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(HostAccess, SetsExistingStatesOnlyAndMarksTheStateDirty)
{
    ComPtr<IBaseFilter> filter = createFilter(k3::CLSID_K3Imager);
    ComPtr<IK3HostAccess> access = query<IK3HostAccess>(filter.get(), IID_IK3HostAccess);
    ComPtr<IPersistStream> persist = query<IPersistStream>(filter.get(), IID_IPersistStream);
    ASSERT_TRUE(access && persist);
    const cALGORITHM* alg = algorithmOf(filter.get());
    const int32_t initial = alg->GetParamState(k3::PARAM_WIDTH);

    // The refusals come first: 1001 and -1 lie just outside 0 to 1000, and after them the state
    // and the dirty mark must be as before. Once the valid write has marked the filter, this could
    // no longer be seen.
    EXPECT_EQ(access->SetParamState(k3::PARAM_WIDTH, 1001), E_INVALIDARG);
    EXPECT_EQ(access->SetParamState(k3::PARAM_WIDTH, -1), E_INVALIDARG);
    EXPECT_EQ(alg->GetParamState(k3::PARAM_WIDTH), initial);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);

    ASSERT_EQ(access->SetParamState(k3::PARAM_WIDTH, 1000), S_OK);
    SK3ParamValue value;
    ASSERT_EQ(access->GetParam(k3::PARAM_WIDTH, &value), S_OK);
    EXPECT_EQ(value.state, 1000);
    EXPECT_EQ(alg->GetParamState(k3::PARAM_WIDTH), 1000);
    EXPECT_STREQ(value.text, alg->GetParam(k3::PARAM_WIDTH)->valueString.c_str());
    EXPECT_EQ(persist->IsDirty(), S_OK);
}

TEST(HostAccess, CutsTextsToTheRoomGiven)
{
    ComPtr<IBaseFilter> filter = createFilter(k3::CLSID_K3Shuffler);
    ComPtr<IK3HostAccess> access = query<IK3HostAccess>(filter.get(), IID_IK3HostAccess);
    ASSERT_TRUE(access);
    // Filled without a terminator, so the string built below ends properly only if the call writes
    // one. Four bytes hold three characters and the terminator, hence substr(0, 3).
    char name[4] = {'x', 'x', 'x', 'x'};
    ASSERT_EQ(access->GetAlgorithmName(name, sizeof name), S_OK);
    EXPECT_EQ(std::string(name), algorithmOf(filter.get())->GetAlgName().substr(0, 3));
    // A size of 0 leaves no room even for the terminator, so it is refused.
    EXPECT_EQ(access->GetAlgorithmName(name, 0), E_INVALIDARG);
    EXPECT_EQ(access->GetAlgorithmName(nullptr, 8), E_POINTER);
}

} // namespace
