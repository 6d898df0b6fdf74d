// The algorithms' coefficient blocks driving the real kernel libraries,
// opened through the framework's loader, on float test buffers.
#include "alg_support.h"

#include "DLLLoader.h"
#include "K3Params.h"

#include <cmath>
#include <numbers>
#include <random>
#include <atomic>
#include <thread>

using namespace algtest;
using namespace k3;

namespace {

// Interleaved stereo, two samples per frame, between -0.9 and 0.9. Values below 1e-3 in magnitude
// are drawn again, so the signal holds no zeros, and a fixed seed gives the same signal on each
// run with the same standard library.
std::vector<float> noise(size_t frames, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-0.9f, 0.9f);
    std::vector<float> v(frames * 2);
    for (float& x : v) {
        do
            x = d(gen);
        while (std::fabs(x) < 1e-3f);
    }
    return v;
}

// Sine of `hz` at 44.1 kHz: the same on both channels (mid) or opposite (side).
std::vector<float> sine(size_t frames, double hz, double amp, bool side)
{
    std::vector<float> v(frames * 2);
    for (size_t n = 0; n < frames; ++n) {
        float x = static_cast<float>(amp * std::sin(2 * std::numbers::pi * hz * n / 44100.0));
        v[2 * n] = x;
        v[2 * n + 1] = side ? -x : x;
    }
    return v;
}

// Level of one channel of an interleaved buffer, counting from frame `from`. That frame must lie
// inside the buffer; otherwise n stays 0 and the division gives no number.
double rms(const std::vector<float>& v, size_t from, int channel)
{
    double s = 0;
    size_t n = 0;
    for (size_t i = 2 * from + channel; i < v.size(); i += 2, ++n)
        s += double(v[i]) * v[i];
    return std::sqrt(s / n);
}

class EndToEnd : public testing::Test {
protected:
    // Creates the component, attaches it to the shell and then starts it, in that order. Tests
    // that loop over components call it again, which replaces the algorithm but keeps using the
    // same shell.
    void bind(uint32_t code)
    {
        alg = make(code);
        ASSERT_TRUE(alg);
        if (!alg->GetProcessFunc())
            GTEST_SKIP() << "no kernel library: " << CDLLLoader::Shared().GetError();
        ASSERT_EQ(shell.RelocatePlugIn(nullptr, alg.get()), S_OK);
        alg->InitAlg(true);
        alg->SetProcessActive(1);
    }
    std::unique_ptr<cK3_ALG> alg;
    RunShell shell;
};

} // namespace

TEST_F(EndToEnd, NeutralShufflerKeepsFloatBitExactInEveryLibrary)
{
    bind(kCodeNIDS);
    const std::vector<float> in = noise(4096, 1);
    for (const char* lib : {"k3dsp_linux_p4a", "k3dsp_linux_athlon4", "k3dsp_linux_generic", "k3dsp_linux_generic_mc"}) {
        CDLLLoader loader(lib);
        // Not every machine can load every library, so those that fail are passed over.
        if (!loader.IsLoaded())
            continue;
        // Only the kernel function is exchanged. Algorithm, coefficients and input stay the same,
        // so a difference can be put down to the library named in the message.
        shell.SetProcess(loader.GetProcessFunc(alg->GetProcessFunctionName().c_str()));
        alg->InitAlg(true);
        std::vector<float> buf = in;
        shell.process(buf);
        EXPECT_EQ(buf, in) << lib;
    }
}

TEST_F(EndToEnd, NeutralImagerIsTheIdentityWithinTheDegreeFactor)
{
    bind(kCodeNSHS);
    const std::vector<float> in = noise(4096, 2);
    std::vector<float> buf = in;
    shell.process(buf);
    // Differences are taken in double so that the subtraction adds no rounding of its own.
    double worst = 0;
    for (size_t i = 0; i < in.size(); ++i)
        worst = std::max(worst, std::fabs(double(buf[i]) - in[i]));
    EXPECT_LE(worst, 1.4e-8 + 6e-8); // 1.4e-8 of cross-talk plus one float step at 0.9
    RecordProperty("imager_neutral_max_error", std::to_string(worst));
}

TEST_F(EndToEnd, MSMatrixGivesHalfSumAndHalfDifference)
{
    bind(kCodeMSXS);
    const std::vector<float> in = noise(1024, 3);
    std::vector<float> buf = in;
    shell.process(buf);
    for (size_t n = 0; n < 1024; ++n) {
        float L = in[2 * n], R = in[2 * n + 1];
        // Halving is exact for samples of this size, so only the addition rounds, once, and
        // equality can be demanded. For example, 0.75 and 0.25 give 0.5 on the left and 0.25 on
        // the right.
        ASSERT_EQ(buf[2 * n], 0.5f * L + 0.5f * R) << n;
        ASSERT_EQ(buf[2 * n + 1], 0.5f * L - 0.5f * R) << n;
    }
}

TEST_F(EndToEnd, WidthZeroMakesBothOutputsEqual)
{
    for (uint32_t code : {kCodeNIDS, kCodeNSHS}) {
        bind(code);
        alg->UpdateParam(PARAM_WIDTH, 0);
        std::vector<float> buf = noise(1024, 4);
        shell.process(buf);
        // C = D = sin(45 k) - cos(45 k), zero only to within the degree factor's 1e-8.
        for (size_t n = 0; n < 1024; ++n)
            ASSERT_NEAR(buf[2 * n], buf[2 * n + 1], 1e-7) << alg->GetAlgName() << " frame " << n;
    }
}

// Each output must equal the other input. The small tolerance covers the degree factor's residue
// and float rounding, so both components can share one check.
TEST_F(EndToEnd, SwapSwaps)
{
    for (uint32_t code : {kCodeNIDS, kCodeNSHS}) {
        bind(code);
        alg->UpdateParam(PARAM_SWAP, 1);
        const std::vector<float> in = noise(1024, 5);
        std::vector<float> buf = in;
        shell.process(buf);
        for (size_t n = 0; n < 1024; ++n) {
            ASSERT_NEAR(buf[2 * n], in[2 * n + 1], 1e-7) << alg->GetAlgName();
            ASSERT_NEAR(buf[2 * n + 1], in[2 * n], 1e-7) << alg->GetAlgName();
        }
    }
}

TEST_F(EndToEnd, ShufflingRaisesLowSideByTheDesignedGainAndLeavesHighSideAlone)
{
    bind(kCodeNIDS);
    alg->UpdateParam(PARAM_SHUFFLE, 500); // S = 2
    // A reference to the shelves as designed for state 500, taken after the update so that the
    // expected gains come from the same design as the live words.
    const ShelfPair& shelves = alg->GetShelves(0);
    // The B path's shelf at frequency f: |(b0 + b1 e^-jw) / (1 + a1 e^-jw)|.
    auto gainAt = [&](const Shelf& s, double hz) {
        double w = 2 * std::numbers::pi * hz / 44100.0;
        // Real and imaginary parts of b0 + b1 e^-jw. The next line does the same for the
        // denominator, whose leading term is 1, and the gain is the ratio of the magnitudes.
        double nr = s.b0 + s.b1 * std::cos(w), ni = -s.b1 * std::sin(w);
        double dr = 1 + s.a1 * std::cos(w), di = -s.a1 * std::sin(w);
        return std::sqrt((nr * nr + ni * ni) / (dr * dr + di * di));
    };
    struct Case {
        double hz;
        bool side;
    } cases[] = {{60, true}, {15000, true}, {60, false}};
    // Side signals pass through shelf B and mid signals through shelf A, so the three cases cover
    // B at both ends of the spectrum and A at the low end.
    for (const Case& c : cases) {
        alg->InitAlg(true);
        std::vector<float> buf = sine(44100, c.hz, 0.25, c.side);
        // Taken before processing, which overwrites the buffer. Both levels leave out the first
        // 4410 frames, 0.1 s, so that the filter's start-up does not count.
        const double inRms = rms(buf, 4410, 0);
        shell.process(buf);
        const double measured = rms(buf, 4410, 0) / inRms;
        const double designed = gainAt(c.side ? shelves.b : shelves.a, c.hz);
        // The margin is relative, 0.2 percent of the designed gain.
        EXPECT_NEAR(measured, designed, 0.002 * designed) << c.hz << " Hz " << (c.side ? "side" : "mid");
        RecordProperty((std::string(c.side ? "side_gain_" : "mid_gain_") + std::to_string(int(c.hz))).c_str(),
                       std::to_string(measured));
        if (c.side && c.hz < 100) {
            EXPECT_NEAR(measured, 1.5811, 0.01); // G_B = sqrt(0.625) * 2 at low frequencies
        }
        if (c.side && c.hz > 10000) {
            EXPECT_NEAR(measured, 1.0, 0.03); // nearly untouched
        }
    }
}

TEST_F(EndToEnd, ParameterChangesAndMetersWhileStreaming)
{
    bind(kCodeNIDS);
    std::atomic<bool> stop{false};
    std::thread streaming([&] {
        // The same buffer is processed again and again, so each pass takes the previous output as
        // its input. The sound is not checked here, only the coefficients at the end.
        std::vector<float> buf = sine(512, 440, 0.5, false);
        while (!stop.load())
            shell.process(buf);
    });
    for (int i = 0; i < 2000; ++i) {
        // 37 shares no factor with 1001, so the states jump through the whole range from 0 to
        // 1000: 0, 37, 74 and so on, with i = 28 wrapping to 35.
        alg->UpdateParam(static_cast<short>(i % 3 == 0 ? PARAM_WIDTH : PARAM_SHUFFLE), (i * 37) % 1001);
        if (i % 50 == 0) {
            alg->DoIdle(0);
            // Bypass goes on at multiples of 100 and off at the fifties between, so parameters
            // change in both conditions while the other thread streams.
            alg->SetBypass(i % 100 == 0);
        }
    }
    // While bypassed the live block holds the bypass image, so the comparison at the end with the
    // normal image needs bypass off.
    alg->SetBypass(false);
    for (int i = 0; i < 200; ++i)
        alg->UpdateParam(static_cast<short>(i % 2 ? PARAM_ROTATION : PARAM_SF), (i * 53) % 1001);
    stop.store(true);
    // The streaming thread has to be finished before the live block is read, so that no pass is
    // still running during the comparison.
    streaming.join();
    // The live block ends equal to the image: no transfer was lost or torn.
    std::vector<float> img = image(*alg);
    for (int w = 0; w < 12; ++w)
        EXPECT_EQ(shell.coef(w), img[w]) << w;
}
