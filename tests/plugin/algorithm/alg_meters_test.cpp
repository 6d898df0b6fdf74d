// Meters, peak indicators, icons and the stereo graph.
#include "alg_support.h"
#include "RecordingCanvas.h"

#include "K3Params.h"

#include <cmath>

using namespace algtest;
using namespace k3;

namespace {

// An attached shuffler with processing active, whose meter words are set by hand so that no kernel
// has to run.
class Meters : public testing::Test {
protected:
    void SetUp() override
    {
        alg = make(kCodeNIDS);
        ASSERT_EQ(shell.RelocatePlugIn(nullptr, alg.get()), S_OK);
        alg->SetProcessActive(1);
    }
    // The kernel leaves its running peaks in the meter words; one pass counted.
    void pass(float left, float right)
    {
        shell.setState(alg->GetMeterIdLeft(), left);
        shell.setState(alg->GetMeterIdRight(), right);
        // The copy of the states is made between cLock and cUnlock; the meters then read what this
        // pass left behind.
        shell.cLock();
        shell.CopyStatesSaved();
        shell.cUnlock();
    }
    const sCONTROL_PARAM& p(int i) { return *alg->GetParam(i); }
    std::unique_ptr<cK3_ALG> alg;
    RunShell shell;
};

} // namespace

TEST_F(Meters, HalfScaleGivesState799AndTheHeldPeak)
{
    pass(0.5f, 1.0f / 64);
    alg->RefreshParam(PARAM_OUT_VU_L);
    alg->RefreshParam(PARAM_OUT_VU_R);
    // 0.5 is -6.02 dB. The figures fit a bar 30 dB long: 1000 * (1 - 6.02 / 30) is 799 after
    // truncation, and the right channel's -36.12 dB lies below its lower end.
    EXPECT_EQ(p(PARAM_OUT_VU_L).state[0], 799);
    EXPECT_GE(p(PARAM_OUT_VU_L).realWorld[0], -6.03);
    EXPECT_EQ(p(PARAM_OUT_VU_L).valueString, "-6.0");
    EXPECT_EQ(p(PARAM_OUT_VU_R).state[0], 0); // -36 dB is below the bar
    EXPECT_NEAR(p(PARAM_OUT_VU_R).realWorld[0], -36.12, 0.01);
    EXPECT_FLOAT_EQ(shell.state(alg->GetMeterIdLeft()), 0.0f); // read and lowered
    // No pass since: the meter keeps what it shows.
    alg->RefreshParam(PARAM_OUT_VU_L);
    EXPECT_EQ(p(PARAM_OUT_VU_L).state[0], 799);
    // Quieter passes: the bar falls, the held peak stays.
    for (int i = 0; i < 40; ++i) {
        pass(0.0f, 0.0f);
        alg->RefreshParam(PARAM_OUT_VU_L);
    }
    EXPECT_EQ(p(PARAM_OUT_VU_L).state[0], 0);
    EXPECT_GE(p(PARAM_OUT_VU_L).realWorld[0], -6.03);
}

TEST_F(Meters, FullScaleLatchesThePeakUntilAClickOnAnyMeterOrPeak)
{
    // Each round latches both indicators anew and then clicks a different one of the four
    // controls. Any of them must clear both channels, so every round starts from cleared
    // indicators.
    for (short click : {short(PARAM_CLIP_L), short(PARAM_OUT_VU_L), short(PARAM_CLIP_R), short(PARAM_OUT_VU_R)}) {
        pass(1.0f, 1.0f);
        alg->DoIdle(0);
        EXPECT_EQ(p(PARAM_CLIP_L).state[0], 1);
        EXPECT_EQ(p(PARAM_CLIP_R).state[0], 1);
        EXPECT_EQ(p(PARAM_OUT_VU_L).state[0], 1000);
        pass(0.1f, 0.1f);
        alg->DoIdle(0);
        EXPECT_EQ(p(PARAM_CLIP_L).state[0], 1); // lower levels do not clear it
        EXPECT_EQ(p(PARAM_CLIP_L).icon, alg->GetBitmap(cK3_ALG::kBmpPeak + 1));
        EXPECT_EQ(p(PARAM_CLIP_L).valueString, "1"); // the text follows the latch

        // A click changes what is displayed and no coefficient, so there is nothing to transfer.
        EXPECT_EQ(alg->SetParamState(click, 0), nullptr);
        for (int i : {PARAM_CLIP_L, PARAM_CLIP_R}) {
            EXPECT_EQ(p(i).state[0], 0) << click;
            EXPECT_DOUBLE_EQ(p(i).realWorld[0], 0.0);
            EXPECT_EQ(p(i).refresh, 3);
        }
        // The held peaks fall back to -144 dB, the same value that silence gives.
        for (int i : {PARAM_OUT_VU_L, PARAM_OUT_VU_R})
            EXPECT_DOUBLE_EQ(p(i).realWorld[0], -144.0) << click;
        // The click clears the state and marks the indicator for redraw; the icon itself changes
        // at the next refresh.
        alg->RefreshParam(PARAM_CLIP_L);
        EXPECT_EQ(p(PARAM_CLIP_L).icon, alg->GetBitmap(cK3_ALG::kBmpPeak));
    }
}

TEST_F(Meters, SilenceSettlesAtZeroAndMetersRestWhileStopped)
{
    pass(0.0f, 0.0f);
    alg->RefreshParam(PARAM_OUT_VU_L);
    EXPECT_EQ(p(PARAM_OUT_VU_L).state[0], 0);
    EXPECT_DOUBLE_EQ(p(PARAM_OUT_VU_L).realWorld[0], -144.0);
    alg->SetProcessActive(0);
    // A level of 0.9 would put the bar near its top, so a state of 0 afterwards shows that the
    // stopped meter did not read it.
    pass(0.9f, 0.9f);
    alg->RefreshParam(PARAM_OUT_VU_L);
    EXPECT_EQ(p(PARAM_OUT_VU_L).state[0], 0);
    EXPECT_EQ(p(PARAM_OUT_VU_L).refresh, 0);
}

TEST_F(Meters, IconsFollowSwapAndInverters)
{
    // slot is the first of two neighbouring bitmaps: the one for state 0, followed by the one for
    // state 1.
    struct Case {
        int param, slot;
    } cases[] = {{PARAM_SWAP, cK3_ALG::kBmpSwap}, {PARAM_INV_L, cK3_ALG::kBmpInvLeft}, {PARAM_INV_R, cK3_ALG::kBmpInvRight}};
    for (const Case& c : cases) {
        alg->RefreshParam(static_cast<short>(c.param));
        EXPECT_EQ(p(c.param).icon, alg->GetBitmap(c.slot));
        alg->UpdateParam(static_cast<short>(c.param), 1);
        alg->RefreshParam(static_cast<short>(c.param));
        EXPECT_EQ(p(c.param).icon, alg->GetBitmap(c.slot + 1));
        EXPECT_EQ(alg->GetBitmap(c.slot + 1)->resourceId, alg->GetBitmap(c.slot)->resourceId + 1);
    }
}

TEST(Graph, NeutralShufflerPointsAndTheirDrawing)
{
    auto a = make(kCodeNIDS);
    a->RefreshParam(PARAM_GRAPH);
    const sCONTROL_PARAM* g = a->GetParam(PARAM_GRAPH);
    EXPECT_EQ(g->refresh, 0);
    // Five points of two 32-bit integers each make 40 bytes.
    ASSERT_EQ(g->graph[0].size(), 40u);
    const int32_t* pt = reinterpret_cast<const int32_t*>(g->graph[0].data());
    // Coordinates run from 0 to about 1000 with the origin at the bottom centre. The two corners
    // lie 45 degrees to either side: 500 - 353.5 is 146, 500 + 353.5 is 853, and the height is
    // 707. The fourth point closes the triangle and the fifth is the tip of the centre vector.
    const int32_t expect[5][2] = {{500, 0}, {146, 707}, {853, 707}, {500, 0}, {500, 999}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(pt[2 * i], expect[i][0], 1) << i;
        EXPECT_NEAR(pt[2 * i + 1], expect[i][1], 1) << i;
    }
    // A matrix change asks for a redraw.
    a->UpdateParam(PARAM_WIDTH, 0);
    // The mark went from 0 to 3 but no refresh has followed, so the drawing below still uses the
    // neutral points.
    EXPECT_EQ(g->refresh, 3);

    ZRecordingCanvas canvas;
    Rect r{0, 0, 100, 200};
    // Neither a cleared flag nor missing data may draw anything, so the canvas must still be empty
    // after both calls.
    cK3_ALG::DrawPolyLine2(40, const_cast<uint8_t*>(g->graph[0].data()), false, r, ZCanvasToDC(&canvas));
    cK3_ALG::DrawPolyLine2(40, nullptr, true, r, ZCanvasToDC(&canvas));
    EXPECT_TRUE(canvas.shapes.empty());
    cK3_ALG::DrawPolyLine2(40, const_cast<uint8_t*>(g->graph[0].data()), true, r, ZCanvasToDC(&canvas));
    // The first four points become the filled triangle and the centre vector becomes a separate
    // line of two points.
    ASSERT_EQ(canvas.shapes.size(), 2u);
    EXPECT_TRUE(canvas.shapes[0].filled);
    EXPECT_EQ(canvas.shapes[0].points.size(), 4u);
    EXPECT_EQ(canvas.shapes[0].brush.foreColor.blue, 69);
    EXPECT_EQ(canvas.shapes[0].pen.foreColor.green, 255);
    EXPECT_EQ(canvas.shapes[0].pen.width, 4);
    EXPECT_FALSE(canvas.shapes[1].filled);
    ASSERT_EQ(canvas.shapes[1].points.size(), 2u);
    EXPECT_NEAR(canvas.shapes[1].points[1].y, 100 - 999 * 100.0 / 1000, 1e-9); // the centre vector points up
}

TEST(Graph, MSMatrixRefreshesNothing)
{
    auto a = make(kCodeMSXS);
    // Set by hand so that an unchanged 3 shows the refresh left the parameter alone.
    a->GetParam(PARAM_GRAPH)->refresh = 3;
    a->RefreshParam(PARAM_GRAPH);
    EXPECT_EQ(a->GetParam(PARAM_GRAPH)->refresh, 3);
    const int32_t* pt = reinterpret_cast<const int32_t*>(a->GetParam(PARAM_GRAPH)->graph[0].data());
    // This is the x of the second point, which would be 146 if the neutral graph had been computed
    // as for the shuffler.
    EXPECT_EQ(pt[2], 0);
}
