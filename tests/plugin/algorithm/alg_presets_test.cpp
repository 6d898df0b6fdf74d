// Factory presets per component, undo and the whole-state chunk on the real
// components.
#include "alg_support.h"

#include "K3Params.h"

using namespace algtest;
using namespace k3;

namespace {
// Loads factory presets, undoes edits and copies whole-state chunks on created components, then
// judges the result by parameter states and by the coefficient image. The two helpers turn the
// preset manager's list into names and a name into its index, so most tests need not fix a
// preset's position. Where a preset or chunk is loaded and images are compared,
// UpdateDSPCoefs(true) runs in between, so the words read belong to the new states.
std::vector<std::string> offered(cK3_ALG& a)
{
    std::vector<std::string> names;
    const CPresetsManager& m = a.GetPresetsManager();
    for (long i = 0; i < m.GetNumFactoryPresets(CPublicAlg(&a)); ++i) {
        std::string n;
        // A failed lookup is reported but the entry is still added, so positions in the list keep
        // matching preset indexes.
        EXPECT_TRUE(m.GetFactoryPresetName(CPublicAlg(&a), i, n));
        names.push_back(n);
    }
    return names;
}
// Finds the first exact match in the list this component offers, so the index holds for that
// component only. Returns -1 when the name is absent, which OfferedPerComponent uses as its test
// for a missing preset.
long indexOf(cK3_ALG& a, const std::string& name)
{
    std::vector<std::string> n = offered(a);
    for (size_t i = 0; i < n.size(); ++i)
        if (n[i] == name)
            return static_cast<long>(i);
    return -1;
}
} // namespace

TEST(AlgPresets, OfferedPerComponent)
{
    struct Case {
        uint32_t code, host;
        size_t count;
        bool shufflerPresets;
    } cases[] = {{kCodeNIDS, kHostNative, 7, true}, {kCodeK348, kHostDSP, 7, true},
                 {kCodeNSHS, kHostNative, 5, false}, {kCodeMSXS, kHostNative, 5, false}};
    for (const Case& c : cases) {
        auto a = make(c.code, c.host);
        std::vector<std::string> n = offered(*a);
        EXPECT_EQ(n.size(), c.count) << a->GetAlgName();
        EXPECT_EQ(indexOf(*a, "K3 spatial enhancer") >= 0, c.shufflerPresets);
        EXPECT_EQ(n.front(), "K3 Full Reset");
    }
}

TEST(AlgPresets, FullResetRestoresTheInitialStatesAndLeavesTheMeters)
{
    auto a = make(kCodeNIDS);
    // 123 and, below, 1 differ from the initial state of each parameter they are written to, so a
    // parameter the reset misses shows up.
    for (int p : {PARAM_VOL, PARAM_WIDTH, PARAM_SHUFFLE, PARAM_SF, PARAM_ROTATION, PARAM_ASYMMETRY, PARAM_BASE_TRIM})
        a->UpdateParam(static_cast<short>(p), 123);
    for (int p : {PARAM_QUANTIZE, PARAM_VU_MODE, PARAM_SWAP, PARAM_INV_L, PARAM_INV_R, PARAM_MS_MODE})
        a->UpdateParam(static_cast<short>(p), 1);
    // Written straight into the record as a marker: the reset must leave 640 in place.
    a->GetParam(PARAM_OUT_VU_L)->state[0] = 640;
    std::vector<float> neutral;
    {
        auto fresh = make(kCodeNIDS);
        neutral = image(*fresh);
    }
    ASSERT_EQ(a->LoadFactoryPreset(indexOf(*a, "K3 Full Reset")), 0);
    a->UpdateDSPCoefs(true);
    for (int p = 0; p < NUM_PARAMS; ++p) {
        if (!a->GetParam(p)->IsSavable())
            continue;
        EXPECT_EQ(a->GetParamState(p), a->GetParam(p)->defaultState) << kParamNames[p];
    }
    EXPECT_EQ(a->GetParam(PARAM_OUT_VU_L)->state[0], 640);
    // VU mode and MS mode carry 2 in every preset: read as state 0.
    EXPECT_EQ(a->GetParamState(PARAM_VU_MODE), 0);
    EXPECT_EQ(a->GetParamState(PARAM_MS_MODE), 0);
    EXPECT_EQ(image(*a), neutral);
}

TEST(AlgPresets, SpatialEnhancerTrimsTheBassAndTheSidePresetsOnlyTheImage)
{
    auto a = make(kCodeNIDS);
    ASSERT_EQ(a->LoadFactoryPreset(indexOf(*a, "K3 spatial enhancer")), 0);
    EXPECT_EQ(a->GetParamState(PARAM_SHUFFLE), 727);
    // A shuffle state is worth 0.002 above 1.0, so 727 gives 1 + 1.454 = 2.454.
    EXPECT_NEAR(a->GetParamRealWorld(PARAM_SHUFFLE), 2.454, 1e-12);
    EXPECT_EQ(a->GetParamState(PARAM_BASE_TRIM), 582);
    EXPECT_NEAR(a->GetParamRealWorld(PARAM_BASE_TRIM), 0.492, 1e-12);

    auto b = make(kCodeNIDS);
    ASSERT_EQ(b->LoadFactoryPreset(indexOf(*b, "K3 Left at -3dB")), 0);
    EXPECT_EQ(b->GetParamState(PARAM_WIDTH), 378);
    EXPECT_EQ(b->GetParamState(PARAM_SHUFFLE), 258);
    EXPECT_EQ(b->GetParamState(PARAM_ROTATION), 502);
    EXPECT_EQ(b->GetParamState(PARAM_ASYMMETRY), 644);
    EXPECT_EQ(b->GetParamState(PARAM_BASE_TRIM), 500);
    EXPECT_EQ(b->GetParamState(PARAM_VOL), 1000);
}

TEST(AlgPresets, MSMatrixPresetsChangeNothingAudible)
{
    auto a = make(kCodeMSXS);
    std::vector<float> before = image(*a);
    // Covers the five presets OfferedPerComponent expects for this component. Each pass compares
    // with the image taken before the first load, so small changes cannot add up unnoticed.
    for (long i = 0; i < 5; ++i) {
        ASSERT_EQ(a->LoadFactoryPreset(i), 0);
        a->UpdateDSPCoefs(true);
        EXPECT_EQ(image(*a), before);
    }
}

TEST(AlgPresets, UndoReturnsToEarlierCoefficients)
{
    auto a = make(kCodeNIDS);
    std::vector<float> start = image(*a);
    a->UpdateParam(PARAM_WIDTH, 900);
    std::vector<float> wide = image(*a);
    a->UpdateParam(PARAM_SHUFFLE, 400);
    EXPECT_TRUE(a->Undo());
    EXPECT_EQ(image(*a), wide);
    // One Undo has already taken back the shuffle edit, so the width edit is the single step left
    // here.
    EXPECT_EQ(a->UndoAll(), 1);
    EXPECT_EQ(image(*a), start);
}

TEST(AlgPresets, ChunkRoundTripRestoresBothSetupsAndTheActiveOne)
{
    auto a = make(kCodeNIDS);
    a->UpdateParam(PARAM_WIDTH, 629);
    a->UpdateParam(PARAM_SF, 3);
    a->ToggleActiveSetup(eSetupB);
    // These edits follow the switch to setup B, while width and frequency were set before it, so a
    // chunk that carried only one setup would lose something.
    a->UpdateParam(PARAM_INV_R, 1);
    a->UpdateParam(PARAM_QUANTIZE, 2);
    std::string chunk;
    ASSERT_TRUE(a->PreparePresetChunk(chunk, true));
    EXPECT_LE(chunk.size(), 1528u);

    auto b = make(kCodeNIDS);
    ASSERT_EQ(b->SetPresetChunk(chunk.data(), chunk.size()), 0);
    b->UpdateDSPCoefs(true);
    EXPECT_EQ(b->GetActiveSetup(), eSetupB);
    for (int s = 0; s < 2; ++s)
        for (int p = 0; p < NUM_PARAMS; ++p)
            if (a->GetParam(p)->IsSavable()) {
                EXPECT_EQ(b->GetParam(p)->state[s], a->GetParam(p)->state[s]) << s << " " << kParamNames[p];
                // Compared exactly, without a tolerance: the real values must come back identical,
                // not merely close.
                EXPECT_EQ(b->GetParam(p)->realWorld[s], a->GetParam(p)->realWorld[s]);
            }
    EXPECT_EQ(image(*b), image(*a));
    // image() reads the active setup by default, so the comparison above covered setup B. Both
    // components switch to A to compare the other set of coefficients.
    b->ToggleActiveSetup(eSetupA);
    a->ToggleActiveSetup(eSetupA);
    EXPECT_EQ(image(*b), image(*a));
}
