// The four components: factory, construction constants, initial and bypass
// images, dispatch per parameter, writers and their send conditions, setups.
#include "alg_support.h"

#include "DLLLoader.h"
#include "K3Params.h"

#include <cmath>

using namespace algtest;
using namespace k3;

// Builds one instance per table row and compares its fixed properties with that row. The checks
// that use no column of the table, such as two inputs and setup A active, must hold for all four
// components.
TEST(Factory, BuildsTheClassOfEachCodeAndRefusesOthers)
{
    // The K348 row is the odd one out: it has no kernel name and is not native, so it is also the
    // row for which the process function must be null.
    struct Case {
        uint32_t code, host;
        const char* name;
        ComponentKind kind;
        long coefs, states, panel;
        const char* kernel;
        short meterL, meterR;
        bool native;
    } cases[] = {
        {kCodeNIDS, kHostNative, "K3 - Shuffler", ComponentKind::Shuffler, 12, 10, 102, "_K3SHproc@40", 8, 9, true},
        {kCodeNSHS, kHostHTDM, "K3 Imager", ComponentKind::Imager, 6, 4, 103, "_K3NSHproc@40", 2, 3, true},
        {kCodeMSXS, kHostNative, "K3 MS Matrix", ComponentKind::MsMatrix, 3, 1, 2003, "_K3MSproc@40", 8, 9, true},
        {kCodeK348, kHostDSP, "K3(48) - Shuffler", ComponentKind::K348, 11, 15, 102, "", 12, 11, false},
    };
    for (const Case& c : cases) {
        auto a = make(c.code, c.host);
        // Stops here on a failed creation, since the checks below dereference the pointer.
        ASSERT_TRUE(a);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(a->GetAlgName(), c.name);
        EXPECT_EQ(a->GetKind(), c.kind);
        EXPECT_EQ(a->GetCoefsNum(), c.coefs);
        EXPECT_EQ(a->GetStatesNum(), c.states);
        EXPECT_EQ(a->GetPanelTemplateId(), c.panel);
        EXPECT_EQ(a->GetProcessFunctionName(), c.kernel);
        EXPECT_EQ(a->GetMeterIdLeft(), c.meterL);
        EXPECT_EQ(a->GetMeterIdRight(), c.meterR);
        EXPECT_EQ(a->IsNative(), c.native);
        EXPECT_EQ(a->GetNumInputs(), 2);
        EXPECT_EQ(a->GetNumOutputs(), 2);
        EXPECT_EQ(a->GetProductTitleStringId(), 30000);
        EXPECT_EQ(a->GetGenericPresetType(), kCodeSHUF);
        EXPECT_EQ(a->GetNumParams(), NUM_PARAMS);
        EXPECT_EQ(a->GetActiveSetup(), eSetupA);
        // Null is demanded here whatever kernel library is installed. For the other three codes
        // the pointer depends on the library, so it is checked in the next test.
        if (c.code == kCodeK348) {
            EXPECT_EQ(a->GetProcessFunc(), nullptr);
        }
    }
    // Starts as S_OK so that the expected failure code can only have come from the factory, which
    // must report it besides returning null.
    HRESULT hr = S_OK;
    EXPECT_EQ(CreateK3Algorithm(fourCC("ABCD"), kHostNative, nullptr, &hr), nullptr);
    EXPECT_EQ(hr, CLASS_E_CLASSNOTAVAILABLE);
}

TEST(Factory, KernelsAreBoundFromTheLoadedLibrary)
{
    for (uint32_t code : {kCodeNIDS, kCodeNSHS, kCodeMSXS}) {
        auto a = make(code);
        // Without a kernel library there is nothing to bind. GTEST_SKIP returns from the test
        // body, so the remaining codes are not tried either.
        if (!CDLLLoader::Shared().IsLoaded())
            GTEST_SKIP() << CDLLLoader::Shared().GetError();
        EXPECT_NE(a->GetProcessFunc(), nullptr) << a->GetAlgName();
    }
}

// Expected words in block order for one component. Both vectors must have the same length, because
// the loop runs over the size of initial and indexes bypass with the same counter.
struct BlockCase {
    uint32_t code;
    std::vector<float> initial, bypass;
};

class InitialBlocks : public testing::TestWithParam<BlockCase> {};

TEST_P(InitialBlocks, MatchTheNeutralDesignAndTheBypassIdentity)
{
    const BlockCase& c = GetParam();
    auto a = make(c.code, c.code == kCodeK348 ? kHostDSP : kHostNative);
    // Both setups must start out with the same neutral images, so the whole comparison runs for
    // setup 0 and setup 1.
    for (long s : {0L, 1L}) {
        std::vector<float> img = image(*a, false, s), by = image(*a, true, s);
        for (size_t w = 0; w < c.initial.size(); ++w) {
            if (c.code == kCodeK348 && w == 0)
                continue; // an integer word, checked below
            // The tolerance leaves room for the residue of about 1e-8 that the degree factor puts
            // where the table says 0.
            EXPECT_NEAR(img[w], c.initial[w], 2e-8) << "word " << w;
            EXPECT_NEAR(by[w], c.bypass[w], 2e-8) << "bypass word " << w;
        }
    }
    if (c.code == kCodeK348) {
        // Both start at values that the checks below would reject, and memcpy takes over the bit
        // pattern without any float conversion.
        int32_t w0 = 0, b0 = -1;
        std::memcpy(&w0, a->GetPointerToCoef(0, 0), 4);
        std::memcpy(&b0, a->GetPointerToBypassCoef(0, 0), 4);
        EXPECT_EQ(w0, 0x9E3779);
        EXPECT_EQ(b0, 0);
    }
}

// A shuffler block is four matrix words, six shelf words and two meter words; the imager has no
// shelf words, so its meter pair follows at word 4. For MSXS the two images differ by design: half
// sum and half difference when active, 1, 0, -1 when bypassed. For K348 they differ in word 0,
// which the table leaves at 0 and the test checks apart.
INSTANTIATE_TEST_SUITE_P(
    Components, InitialBlocks,
    testing::Values(
        BlockCase{kCodeNIDS,
                  {0.125f, 0.125f, -0.125f, 0.125f, 0.5f, 0, 0, 0.5f, 0, 0, 0, 1},
                  {0.125f, 0.125f, -0.125f, 0.125f, 0.5f, 0, 0, 0.5f, 0, 0, 0, 1}},
        BlockCase{kCodeNSHS, {1, 0, 1, 0, 0, 1}, {1, 0, 1, 0, 0, 1}},
        BlockCase{kCodeMSXS, {0.5f, 0.5f, 0.5f}, {1, 0, -1}},
        BlockCase{kCodeK348,
                  {0, 0.0625f, 0, 0.0625f, 0, 0, 0.0625f, 0, -0.0625f, 0, 0},
                  {0, 0.0625f, 0, 0.0625f, 0, 0, 0.0625f, 0, -0.0625f, 0, 0}}),
    [](const testing::TestParamInfo<BlockCase>& i) {
        // googletest accepts letters, digits and underscores in these names and needs them to be
        // unique, so each code maps to its own short name.
        return i.param.code == kCodeNIDS ? "NIDS" : i.param.code == kCodeNSHS ? "NSHS"
                                                  : i.param.code == kCodeMSXS ? "MSXS" : "K348";
    });

namespace {
// The word range that a parameter change is expected to send, counted from the start of the
// coefficient block.
struct Transfer {
    long first, count; // -1: no buffer
};
// Which parameter produces which transfer, per component, while processing.
void expectDispatch(uint32_t code, uint32_t host, const Transfer (&expected)[NUM_PARAMS + 1])
{
    auto a = make(code, host);
    // Needed for any transfer at all: the writers return no buffer until processing is active.
    a->SetProcessActive(1);
    for (int p = 0; p <= NUM_PARAMS; ++p) {
        std::vector<float> before = image(*a);
        // Picks a state that differs from the current one where the parameter has more than one: 0
        // becomes 1, anything else becomes 0. The range test has to come first, because it keeps
        // GetParam from being called with p equal to NUM_PARAMS.
        int32_t target = p < NUM_PARAMS && a->GetParam(p)->NumStates() > 1 ? (a->GetParamState(p) == 0 ? 1 : 0) : 0;
        BUFFER_HEADER* b = a->SetParamState(static_cast<short>(p), target);
        SCOPED_TRACE(testing::Message() << "parameter " << p);
        if (expected[p].first < 0) {
            EXPECT_EQ(b, nullptr);
        } else {
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->kind, kBufferKindCoefs);
            EXPECT_EQ(b->firstWord, expected[p].first);
            EXPECT_EQ(b->wordCount, expected[p].count);
            // The buffer must carry the same bytes as the active setup's image, which shows that
            // the image was already updated when the buffer was filled.
            EXPECT_EQ(std::memcmp(b->data, a->GetPointerToCoef(a->GetActiveSetup(), b->firstWord), b->byteSize), 0);
        }
        // The caller owns the buffer and hands it back on both paths, also when it is null.
        a->FreeBuffers(b);
        // Parameters 2, 3 and 17 are the ones that send shelf words in the shuffler. The imager
        // has no such words, so its image must stay as it was, and the fixed matrix must not move
        // for any parameter.
        if (code == kCodeMSXS || (code == kCodeNSHS && (p == 2 || p == 3 || p == 17))) {
            EXPECT_EQ(image(*a), before); // no coefficient moves
        }
    }
}
// N is no transfer, M the four matrix words, S the six shelf words after them, and K the ten words
// of K348 from word 1, which leaves its integer word 0 out of every transfer.
constexpr Transfer N{-1, 0}, M{0, 4}, S{4, 6}, K{1, 10};
} // namespace

TEST(Dispatch, Shuffler)
{
    const Transfer t[] = {M, M, S, S, M, M, N, N, N, N, N, N, {10, 2}, M, M, M, M, S, N};
    expectDispatch(kCodeNIDS, kHostNative, t);
}

TEST(Dispatch, ImagerIgnoresTheShuffleParameters)
{
    // The shuffler's table with two differences: the shelf rows become N, and the meter pair sits
    // at word 4 instead of 10.
    const Transfer t[] = {M, M, N, N, M, M, N, N, N, N, N, N, {4, 2}, M, M, M, M, N, N};
    expectDispatch(kCodeNSHS, kHostNative, t);
}

TEST(Dispatch, MSMatrixNeverProducesABuffer)
{
    const Transfer t[] = {N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N};
    expectDispatch(kCodeMSXS, kHostNative, t);
}

TEST(Dispatch, K348UsesTheCombinedBlock)
{
    // Matrix and shelf changes alike resend the same ten words, since they are designed as one
    // block. Row 12, the meter mode, sends nothing here, unlike in the shuffler and the imager.
    const Transfer t[] = {K, K, K, K, K, K, N, N, N, N, N, N, N, K, K, K, K, K, N};
    expectDispatch(kCodeK348, kHostDSP, t);
}

// SetProcessActive is deliberately not called, so each change must reach the image without
// producing a buffer.
TEST(Writers, NoBufferBeforeProcessingStarts)
{
    for (uint32_t code : {kCodeNIDS, kCodeNSHS}) {
        auto a = make(code);
        for (short p : {short(PARAM_VOL), short(PARAM_SHUFFLE), short(PARAM_VU_MODE), short(PARAM_SWAP)})
            EXPECT_EQ(a->SetParamState(p, 300), nullptr) << p;
    }
    // Still written into the image.
    auto a = make(kCodeNIDS);
    // State 0 scales the neutral 0.125 by 10^-1.2, about 0.0631 or -24 dB, so word 0 becomes about
    // 0.0079.
    a->SetParamState(PARAM_VOL, 0);
    EXPECT_NEAR(image(*a)[0], 0.125 * std::pow(10.0, -1.2), 1e-8);
}

TEST(Writers, MatrixChangeWhileBypassedOnlyUpdatesTheImage)
{
    auto a = make(kCodeNIDS);
    a->SetProcessActive(1);
    a->SetBypass(true);
    EXPECT_EQ(a->SetParamState(PARAM_SWAP, 1), nullptr);
    std::vector<float> img = image(*a);
    // The neutral matrix is 0.125, 0.125, -0.125, 0.125. Its first two words are equal, so the
    // swap shows in words 2 and 3, which trade signs.
    EXPECT_FLOAT_EQ(img[0], 0.125f); // swapped: M0 <-> M1, M2 <-> M3
    EXPECT_FLOAT_EQ(img[2], 0.125f);
    EXPECT_FLOAT_EQ(img[3], -0.125f);
    EXPECT_EQ(image(*a, true)[3], 0.125f); // the bypass image stays neutral
}

// The counterpart of the matrix case: the meter pair is part of the bypass image as well, so a
// change must go out even while bypassed.
TEST(Writers, MeterModeChangeWhileBypassedSendsAndReachesTheBypassImage)
{
    struct Case {
        uint32_t code;
        int word;
    } cases[] = {{kCodeNIDS, 10}, {kCodeNSHS, 4}};
    for (const Case& c : cases) {
        auto a = make(c.code);
        RunShell shell;
        ASSERT_EQ(shell.RelocatePlugIn(nullptr, a.get()), S_OK);
        a->SetProcessActive(1);
        a->SetBypass(true);
        BUFFER_HEADER* b = a->SetParamState(PARAM_VU_MODE, 1);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->firstWord, c.word);
        EXPECT_TRUE(a->SendBuffers(b));
        a->FreeBuffers(b);
        std::vector<float> by = image(*a, true);
        // Mode 0 holds 0 and 1 in this pair and mode 1 holds 0.5 and 0.5, so both words have to
        // move.
        EXPECT_FLOAT_EQ(by[c.word], 0.5f);
        EXPECT_FLOAT_EQ(by[c.word + 1], 0.5f);
        EXPECT_FLOAT_EQ(shell.coef(c.word), 0.5f); // the live block is the bypass image now
        // Word 0 still has its neutral bypass value, so sending the pair left the rest of the live
        // block alone.
        EXPECT_FLOAT_EQ(shell.coef(0), c.code == kCodeNIDS ? 0.125f : 1.0f);
    }
}

TEST(Writers, ThreeByteWordsShrinkTheShelfGroupToEighteenBytes)
{
    auto a = make(kCodeNIDS);
    a->SetDSPWordSize(3);
    // The writer must return the number of bytes it stored and agree with the word size set above.
    // It scales by 2^23, so 0.5 becomes 4194304, and keeps the three low bytes on a little-endian
    // machine.
    a->WriteRealCoef = [](double v, void* d) -> int32_t {
        int32_t x = static_cast<int32_t>(std::lround(v * 8388608.0));
        std::memcpy(d, &x, 3);
        return 3;
    };
    a->SetProcessActive(1);
    BUFFER_HEADER* b = a->SetParamState(PARAM_SHUFFLE, 500);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->wordCount, 6);
    EXPECT_EQ(b->byteSize, 18u);
    uint8_t* first = a->GetPointerToCoef(0, 4);
    // Addresses have to follow the word size too: words 4 to 9 take 6 * 3 = 18 bytes, so word 10
    // starts 18 bytes after word 4.
    EXPECT_EQ(a->GetPointerToCoef(0, 10) - first, 18);
    EXPECT_EQ(std::memcmp(b->data, first, 18), 0);
    a->FreeBuffers(b);
}

TEST(Setups, CopyThenSwitchGivesTheSameCoefficientsWithoutRecomputation)
{
    auto a = make(kCodeNIDS);
    RunShell shell;
    ASSERT_EQ(shell.RelocatePlugIn(nullptr, a.get()), S_OK);
    a->UpdateParam(PARAM_WIDTH, 800);
    a->UpdateParam(PARAM_SHUFFLE, 700);
    a->UpdateParam(PARAM_ROTATION, 300);
    std::vector<float> imgA = image(*a);
    ASSERT_TRUE(a->CopySetupAtoB());
    // Spoil setup B's parameter values: a recomputation would now differ.
    a->GetParam(PARAM_WIDTH)->realWorld[eSetupB] = 0.0;
    // Processing was not started in this test, yet the live block must follow the switch, as the
    // loop below checks.
    ASSERT_TRUE(a->ToggleActiveSetup(eSetupB));
    EXPECT_EQ(image(*a), imgA);
    for (int w = 0; w < 12; ++w)
        EXPECT_EQ(shell.coef(w), imgA[w]) << w;
    // The copy has to include the designed matrix and shelves as well as the finished words.
    EXPECT_EQ(a->GetMatrix(eSetupB).A, a->GetMatrix(eSetupA).A);
    EXPECT_EQ(a->GetShelves(eSetupB).b.a1, a->GetShelves(eSetupA).b.a1);
}

TEST(K348, StateBlockStartsWithTwoSeedsThatDifferBetweenInstances)
{
    auto a = make(kCodeK348, kHostDSP);
    auto b = make(kCodeK348, kHostDSP);
    auto seeds = [](cK3_ALG& alg) {
        // Read before the state block is requested, because the expected chain starts from this
        // value.
        uint32_t seed0 = alg.GetSeed();
        // K348 has 15 state words, so this is 60 bytes: 8 for the two seeds and 52 that must be
        // zero.
        std::vector<char> st(alg.GetStatesNum() * 4);
        alg.GetInitialStates(st.data());
        uint32_t w[2];
        std::memcpy(w, st.data(), 8);
        // seed <- seed * 0xB504F3 + 1, once per word
        EXPECT_EQ(w[0], seed0 * 0xB504F3u + 1u);
        // Unsigned arithmetic wraps modulo 2^32, which is part of the expected sequence.
        EXPECT_EQ(w[1], w[0] * 0xB504F3u + 1u);
        for (size_t i = 8; i < st.size(); ++i)
            EXPECT_EQ(st[i], 0);
        return std::make_pair(w[0], w[1]);
    };
    EXPECT_NE(seeds(*a), seeds(*b));
}

TEST(K348, CombinedBlockFollowsMatrixAndShelves)
{
    auto a = make(kCodeK348, kHostDSP);
    a->SetParamState(PARAM_SHUFFLE, 500);
    a->SetParamState(PARAM_VOL, 500);
    double w[10];
    // Repeats the design from the matrix and shelves the algorithm keeps, so the image must equal
    // these doubles rounded to float, with no tolerance. Entry i lands in word i + 1, after the
    // integer word.
    designK348Block(a->GetMatrix(0), a->GetShelves(0), w);
    std::vector<float> img = image(*a);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(img[i + 1], static_cast<float>(w[i])) << i + 1;
    // Word 5 is 0 in the neutral block, so this shows that the changes really reached it and the
    // loop did not compare two neutral blocks.
    EXPECT_NE(img[5], 0.0f);
    // Quantize and VU mode leave the block alone.
    a->SetParamState(PARAM_QUANTIZE, 2);
    a->SetParamState(PARAM_VU_MODE, 1);
    EXPECT_EQ(image(*a), img);
}
