// The K348 meters as the module gives them to a DSP-card host: the card's
// program leaves its readings in the state block (the left/right peaks in
// words 12 and 11, the mid/side ones two words further), and the panel's
// timer turns them into bars, held peaks and over lights.
#include "ShellTestSupport.h"

#include "K3Params.h"
#include "NspShell.h"

#include <cmath>
#include <cstring>

using namespace shelltest;

namespace {

// One below 1 in the last place of a single-precision number: the K348 over
// threshold.
constexpr float kFullScale = 0.9999998807907104f;

struct K348MeterCase {
    const char* name;
    bool midSide;   // PARAM_VU_MODE on
    float raw, ms;  // the left/right reading and the mid/side one
    bool over;
    double shows;   // the level the bar and the held peak follow
};

class K348Meters : public ::testing::TestWithParam<K348MeterCase> {};

// The over is judged on the raw reading with K348's own threshold, before
// the ballistics; in mid/side mode the bar follows the reading two words up.
// A reading that is no number, or infinite, counts as an over at full scale.
TEST_P(K348Meters, OverFromTheRawReadingBarFromTheModesWord)
{
    const K348MeterCase& c = GetParam();
    // The card's state block, standing in for the card: bound as a host of
    // DSP cards binds it.
    cNspShell card;
    ComPtr<IBaseFilter> filter = createFilter(k3::CLSID_K3Shuffler48Dsp);
    cALGORITHM* alg = algorithmOf(filter.get());
    ASSERT_NE(alg, nullptr);
    ASSERT_FALSE(alg->IsNative());
    ASSERT_EQ(card.RelocatePlugIn(nullptr, alg), S_OK);
    alg->SetProcessActive(1);
    alg->UpdateParam(k3::PARAM_VU_MODE, c.midSide ? 1 : 0);

    const struct {
        int word;
        float value;
    } readings[] = {{12, c.raw}, {11, c.raw}, {14, c.ms}, {13, c.ms}};
    card.cLock();
    for (const auto& r : readings)
        std::memcpy(&card.GetStateBlock()[r.word], &r.value, 4);
    card.CopyStatesSaved(); // one pass of the card's program
    card.cUnlock();
    alg->RefreshParam(k3::PARAM_OUT_VU_L);
    alg->RefreshParam(k3::PARAM_OUT_VU_R);

    for (int clip : {k3::PARAM_CLIP_L, k3::PARAM_CLIP_R})
        EXPECT_EQ(alg->GetParamState(clip), c.over ? 1 : 0) << clip;
    for (int meter : {k3::PARAM_OUT_VU_L, k3::PARAM_OUT_VU_R})
        EXPECT_NEAR(alg->GetParamRealWorld(meter), 20.0 * std::log10(c.shows), 1e-3) << meter;
}

INSTANTIATE_TEST_SUITE_P(
    Readings, K348Meters,
    ::testing::Values(K348MeterCase{"full_scale_is_over", false, kFullScale, 0.0f, true, 1.0},
                      // Below K348's threshold, though the ballistics' 6e-8
                      // would take it past the shuffler's 0.999999.
                      K348MeterCase{"one_below_is_not", false, std::nextafter(kFullScale, 0.0f), 0.0f, false, 1.0},
                      K348MeterCase{"mid_side_bar_left_right_over", true, 1.0f, 0.25f, true, 0.25},
                      K348MeterCase{"mid_side_at_full_scale_is_no_over", true, 0.25f, 1.0f, false, 1.0},
                      K348MeterCase{"nan_is_an_over", false, std::nanf(""), 0.0f, true, 1.0},
                      K348MeterCase{"infinite_mid_side_shows_full_scale", true, 0.5f, INFINITY, false, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
