// Parameters as the algorithm builds them from the embedded resource: the
// width scale, the display texts, the initial states.
#include "alg_support.h"

#include "K3Params.h"

using namespace algtest;
using namespace k3;

// Checks how the control records of a freshly created component turn states into real values and
// texts. Each test builds its own component, so nothing set in one reaches another, and compares
// the records with tables of literals. The first test reads the records as creation leaves them,
// the second runs the width curve in both directions, and the third asks for texts by state, then
// sets one parameter and reads back what was stored.
TEST(AlgParams, InitialStatesAndValuesFromTheResource)
{
    auto a = make(kCodeNIDS);
    struct Case {
        int param;
        int32_t state;
        double real;
        const char* text;
    } cases[] = {{PARAM_VOL, 1000, 0.0, "0.0"},        {PARAM_WIDTH, 500, 1.0, "1.00"},
                 {PARAM_SHUFFLE, 0, 1.0, "1.0"},       {PARAM_SF, 447, 650.41, "650"},
                 {PARAM_ROTATION, 500, 0.0, "0.0"},    {PARAM_ASYMMETRY, 500, 0.0, "0"},
                 {PARAM_QUANTIZE, 0, 0.0, "0"},        {PARAM_VU_MODE, 0, 0.0, "L  out  R"},
                 {PARAM_SWAP, 0, 0.0, "Off"},          {PARAM_INV_L, 0, 0.0, "+"},
                 {PARAM_MS_MODE, 0, 0.0, "L-input-R"}, {PARAM_BASE_TRIM, 500, 0.0, "0.0"}};
    for (const Case& c : cases) {
        // Adds the parameter's name to failures in this pass; the checks below print none
        // themselves.
        SCOPED_TRACE(kParamNames[c.param]);
        const sCONTROL_PARAM* p = a->GetParam(c.param);
        EXPECT_EQ(p->defaultState, c.state);
        EXPECT_EQ(p->state[eSetupA], c.state);
        EXPECT_EQ(p->state[eSetupB], c.state);
        EXPECT_NEAR(p->realWorld[eSetupA], c.real, 0.01);
        EXPECT_EQ(p->valueString, c.text);
    }
    EXPECT_EQ(a->GetParamNumStates(PARAM_QUANTIZE), 3);
    for (int p : {PARAM_CLIP_L, PARAM_CLIP_R, PARAM_VU_MODE, PARAM_SWAP, PARAM_INV_L, PARAM_INV_R, PARAM_MS_MODE})
        EXPECT_EQ(a->GetParamNumStates(p), 2) << p;
    EXPECT_EQ(a->GetParam(PARAM_CLIP_R)->valueString, ""); // no display function
    EXPECT_DOUBLE_EQ(a->GetParam(PARAM_OUT_VU_L)->realWorld[eSetupA], -144.0); // meters reset at start
}

TEST(AlgParams, WidthScale)
{
    auto a = make(kCodeNIDS);
    sCONTROL_PARAM* w = a->GetParam(PARAM_WIDTH);
    struct Case {
        int32_t state;
        double real;
    } forward[] = {{0, 0.00}, {250, 0.38}, {500, 1.00}, {750, 1.88}, {1000, 3.00}};
    // The values fit v = x + 2x^2 with x = state / 1000, rounded to 0.01: state 250 gives 0.25 +
    // 0.125 = 0.375, so 0.38.
    for (const Case& c : forward)
        EXPECT_NEAR(w->StateToRealWorld(c.state), c.real, 1e-12) << c.state;
    struct Back {
        double real;
        int32_t state;
    } back[] = {{1.00, 500}, {3.00, 1000}, {0.0, 0}, {0.38, 252}};
    // Solving x + 2x^2 = 0.38 gives x = 0.25249, hence state 252. The values at 0, 500 and 1000
    // need no rounding and return to their own states.
    for (const Back& b : back)
        EXPECT_EQ(w->RealWorldToState(b.real), b.state) << b.real;
    // State 250 does not come back from its quantised value.
    EXPECT_NE(w->RealWorldToState(w->StateToRealWorld(250)), 250);
}

TEST(AlgParams, DisplayTextsThroughTheRecords)
{
    auto a = make(kCodeNIDS);
    struct Case {
        int param;
        int32_t state;
        const char* text;
    } cases[] = {{PARAM_BASE_TRIM, 582, "0.5"},    {PARAM_VOL, 0, "-24.0"},   {PARAM_ROTATION, 500, "0.0"},
                 {PARAM_WIDTH, 250, "0.38"},       {PARAM_INV_L, 1, "-"},     {PARAM_INV_R, 0, "+"},
                 {PARAM_VU_MODE, 1, "M  out  S"},  {PARAM_MS_MODE, 1, "M-input-S"}, {PARAM_SWAP, 1, "On"}};
    for (const Case& c : cases) {
        std::string t;
        a->GetParam(c.param)->TranslateValueString(c.state, t);
        EXPECT_EQ(t, c.text) << kParamNames[c.param];
    }
    std::string t;
    displayInv(0, 0.9, t); // truncation: 0.9 is "off"
    EXPECT_EQ(t, "+");
    // A state is worth 0.006 here, counted from 500: 82 * 0.006 = 0.492. Only the text is rounded.
    a->UpdateParam(PARAM_BASE_TRIM, 582);
    EXPECT_EQ(a->GetParam(PARAM_BASE_TRIM)->valueString, "0.5");
    EXPECT_NEAR(a->GetParamRealWorld(PARAM_BASE_TRIM), 0.492, 1e-12); // not quantised
}
