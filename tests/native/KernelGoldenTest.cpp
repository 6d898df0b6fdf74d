// Golden cases for the four kernels, written from their arithmetic, run
// through every Linux kernel library.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

#include "KernelLibrary.h"

using namespace k3test;

namespace {

std::string libraryName(const testing::TestParamInfo<LibraryInfo>& info)
{
    return info.param.name;
}

class PerLibrary : public testing::TestWithParam<LibraryInfo> {
protected:
    void SetUp() override { lib_ = std::make_unique<KernelLibrary>(libraryPath(GetParam().name)); }
    const KernelLibrary& lib() const { return *lib_; }
    bool offset() const { return hasInputOffset(GetParam().cls); }

private:
    std::unique_ptr<KernelLibrary> lib_;
};

// --- 16-bit conversions ----------------------------------------------------

// Through unity coefficients the 16-bit path truncates toward zero after the
// 3.0517578e-05 and 32767.0 scalings, so it is not bit-transparent.
TEST_P(PerLibrary, Int16ThroughUnityTruncatesTowardZero)
{
    const std::vector<int16_t> in = {1000, -1000, 1, -1, 32767, -32768};
    const std::vector<int16_t> expected = {999, -999, 0, 0, 32766, -32767};
    struct Case {
        Kernel kernel;
        Words coefs;
    };
    const Case cases[] = {
        {Kernel::MS, Words{1.0f, 0.0f, -1.0f}},
        {Kernel::NSH, Words{1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f}},
        {Kernel::SH, neutralShuffler()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kernelInfo(c.kernel).symbol);
        std::vector<int16_t> buf = in;
        Words states(kernelInfo(c.kernel).states);
        runInPlace(lib()[c.kernel], buf, c.coefs, states);
        EXPECT_EQ(buf, expected);
    }
}

// No saturation: 1.5 x full scale wraps in the 16-bit word, and the imagers
// still flag the over from the value before conversion.
TEST_P(PerLibrary, Int16BeyondFullScaleWrapsAndIsFlagged)
{
    {
        std::vector<int16_t> buf = {32767, -32768};
        Words states(1);
        runInPlace(lib()[Kernel::MS], buf, Words{1.5f, 0.0f, -1.5f}, states);
        EXPECT_EQ(buf, (std::vector<int16_t>{-16387, 16386}));
    }
    {
        std::vector<int16_t> buf = {32767, 100};
        Words states(4);
        runInPlace(lib()[Kernel::NSH], buf, Words{1.5f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f}, states);
        EXPECT_EQ(buf[0], -16387);
        EXPECT_EQ(states.f(0), 1.0f);
        EXPECT_EQ(states.f(1), 0.0f);
        EXPECT_FLOAT_EQ(states.f(2), 1.4999542f); // the meter sees the value before wrapping
    }
    {
        std::vector<int16_t> buf = {32767, 32767};
        Words coefs = neutralShuffler();
        coefs.setFloat(4, 0.75f).setFloat(7, 0.75f); // both shelves at 1.5
        Words states(10);
        runInPlace(lib()[Kernel::SH], buf, coefs, states);
        EXPECT_EQ(buf, (std::vector<int16_t>{-16387, -16387}));
        EXPECT_EQ(states.f(6), 1.0f);
        EXPECT_EQ(states.f(7), 1.0f);
    }
}

TEST_P(PerLibrary, MsMatrixMakesMidAndSide)
{
    const Words ms{0.5f, 0.5f, 0.5f};
    Words states(1);
    std::vector<float> f = {1.0f, 1.0f, 1.0f, -1.0f};
    runInPlace(lib()[Kernel::MS], f, ms, states);
    EXPECT_EQ(f, (std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f}));

    std::vector<int16_t> s = {32767, 32767};
    runInPlace(lib()[Kernel::MS], s, ms, states);
    EXPECT_EQ(s, (std::vector<int16_t>{32766, 0}));

    // Identity returns the float input unchanged (the offset is lost in 0.3).
    std::vector<float> id = {0.3f, -0.7f};
    runInPlace(lib()[Kernel::MS], id, Words{1.0f, 0.0f, -1.0f}, states);
    EXPECT_EQ(id, (std::vector<float>{0.3f, -0.7f}));
}

// --- imager: overs and meters ----------------------------------------------

struct ImagerCase {
    const char* what;
    float l, r;
    float p, q;
    Words statesIn;
    Words statesOut;
};

TEST_P(PerLibrary, ImagerOversAndMeters)
{
    const ImagerCase cases[] = {
        {"exactly 1.0 is an over", 1.0f, 0.99999994f, 0.0f, 1.0f, Words(4), Words{1.0f, 0.0f, 1.0f, 0.99999994f}},
        {"-1.0 is an over", 0.5f, -1.0f, 0.0f, 1.0f, Words(4), Words{0.0f, 1.0f, 0.5f, 1.0f}},
        {"left/right meters", 0.5f, -0.25f, 0.0f, 1.0f, Words(4), Words{0.0f, 0.0f, 0.5f, 0.25f}},
        {"mid/side meters", 0.8f, 0.8f, 0.5f, 0.5f, Words{0.0f, 0.0f, 0.0f, 0.1f}, Words{0.0f, 0.0f, 0.8f, 0.1f}},
        {"peaks only rise", 0.5f, 0.5f, 0.0f, 1.0f, Words{0.0f, 0.0f, 0.7f, 0.6f}, Words{0.0f, 0.0f, 0.7f, 0.6f}},
        {"flags are never cleared", 0.25f, 0.25f, 0.0f, 1.0f, Words{1.0f, 1.0f, 0.0f, 0.0f}, Words{1.0f, 1.0f, 0.25f, 0.25f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // NSH with identity matrix; SH with neutral coefficients: same outputs.
        {
            Words states = c.statesIn;
            std::vector<float> buf = {c.l, c.r};
            runInPlace(lib()[Kernel::NSH], buf, Words{1.0f, 0.0f, 1.0f, 0.0f, c.p, c.q}, states);
            EXPECT_EQ(buf, (std::vector<float>{c.l, c.r}));
            EXPECT_EQ(states.w, c.statesOut.w);
        }
        {
            Words states(10);
            for (int i = 0; i < 4; ++i)
                states.setFloat(6 + i, c.statesIn.f(i));
            Words coefs = neutralShuffler();
            coefs.setFloat(10, c.p).setFloat(11, c.q);
            std::vector<float> buf = {c.l, c.r};
            runInPlace(lib()[Kernel::SH], buf, coefs, states);
            EXPECT_EQ(buf, (std::vector<float>{c.l, c.r}));
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(states.f(6 + i), c.statesOut.f(i)) << "state word " << 6 + i;
        }
    }
}

// --- shuffler ---------------------------------------------------------------

TEST_P(PerLibrary, ShelfStepResponse)
{
    Words coefs = neutralShuffler();
    coefs.setFloat(4, 0.5f).setFloat(5, 0.5f).setFloat(6, 0.0f); // shelf A: 1 + z^-1, halved
    Words states(10);
    states.setFloat(2, 12.5f).setFloat(5, -7.25f); // not the kernel's words
    std::vector<float> buf = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
    runInPlace(lib()[Kernel::SH], buf, coefs, states);
    EXPECT_EQ(buf, (std::vector<float>{0.1f, 0.1f, 0.2f, 0.2f, 0.2f, 0.2f}));
    EXPECT_EQ(states.f(2), 12.5f);
    EXPECT_EQ(states.f(5), -7.25f);
}

TEST_P(PerLibrary, ShufflerMetersASine)
{
    std::vector<float> buf(2 * 4800);
    for (size_t n = 0; n < buf.size() / 2; ++n)
        buf[2 * n] = buf[2 * n + 1] = static_cast<float>(0.9 * std::sin(2.0 * M_PI * 997.0 * (n + 0.25) / 48000.0));
    const std::vector<float> in = buf;
    Words states(10);
    runInPlace(lib()[Kernel::SH], buf, neutralShuffler(), states);
    EXPECT_EQ(buf, in);
    EXPECT_NEAR(states.f(8), 0.9f, 1e-3f);
    EXPECT_NEAR(states.f(9), 0.9f, 1e-3f);
    EXPECT_EQ(states.f(6), 0.0f);
    EXPECT_EQ(states.f(7), 0.0f);
}

// --- requantiser -------------------------------------------------------------

Words requantiser(int32_t dither, int32_t mask, float shape2 = 0.0f, float shape1Minus1 = -1.0f,
                  float release = 0.0f)
{
    Words c = neutralShuffler(); // words 10, 11 are moved below
    c.setFloat(10, 0.0f);
    c.setInt(11, dither).setInt(12, mask).setFloat(13, shape2).setFloat(14, shape1Minus1);
    c.setFloat(15, 0.0f).setFloat(16, 1.0f).setFloat(17, release);
    return c;
}

TEST_P(PerLibrary, RequantiserGeneratorStartsAtOne)
{
    // From all-zero states the first frame's numbers are 1 and 11863284.
    Words states(17);
    std::vector<float> buf = {0.0f, 0.0f};
    runInPlace(lib()[Kernel::Req], buf, requantiser(0, -1), states);
    EXPECT_EQ(states.i(6), 11863284);
    // The next frame continues from there: 11863284 * 0xB504F3 + 1, twice, mod 2^32.
    runInPlace(lib()[Kernel::Req], buf, requantiser(0, -1), states);
    uint32_t r = 11863284u;
    r = r * 0xB504F3u + 1u;
    r = r * 0xB504F3u + 1u;
    EXPECT_EQ(static_cast<uint32_t>(states.i(6)), r);
}

TEST_P(PerLibrary, RequantiserSilence)
{
    // No dither, no shaping, every bit kept: silence out, errors stay 0.
    {
        Words states(17);
        std::vector<int16_t> buf(2 * 256, 0);
        runInPlace(lib()[Kernel::Req], buf, requantiser(0, -1), states);
        EXPECT_EQ(buf, std::vector<int16_t>(2 * 256, 0));
        for (int w : {7, 8, 9, 10, 11, 14})
            EXPECT_EQ(states.i(w), 0) << "state word " << w;
    }
    // Dither of 128 units with a 16-bit word: only -1, 0 and 1 (the mask
    // floors, so 1 needs the dither's far tail), and the same initial state
    // gives the same sequence.
    std::vector<int16_t> first;
    for (int run = 0; run < 2; ++run) {
        Words states(17);
        std::vector<int16_t> buf(2 * 4096, 0);
        runInPlace(lib()[Kernel::Req], buf, requantiser(128, static_cast<int32_t>(0xFFFFFF00u)), states);
        const std::set<int16_t> values(buf.begin(), buf.end());
        EXPECT_TRUE(values.count(-1) && values.count(0));
        EXPECT_EQ(values.lower_bound(-1), values.begin());
        EXPECT_TRUE(values.upper_bound(1) == values.end());
        if (run == 0)
            first = buf;
        else
            EXPECT_EQ(buf, first);
    }
}

TEST_P(PerLibrary, RequantiserPassesAGridValueAndCountsOvers)
{
    // trunc(x + 0.5) moves a negative value one unit toward zero, and it is
    // taken twice (grid, then dither): -0.25 comes out two units higher.
    Words states(17);
    std::vector<float> buf = {0.25f, -0.25f};
    runInPlace(lib()[Kernel::Req], buf, requantiser(0, -1), states);
    EXPECT_EQ(buf, (std::vector<float>{0.25f, -0.25f + 0x1p-22f}));
    EXPECT_EQ(states.i(8), 0);  // left error
    EXPECT_EQ(states.i(10), 1); // right error: y - q = -2097150 - (-2097151)

    // 1.5 on the left, 1.0 (not beyond) on the right, for 10 frames.
    Words overs(17);
    std::vector<float> loud;
    for (int n = 0; n < 10; ++n) {
        loud.push_back(1.5f);
        loud.push_back(1.0f);
    }
    runInPlace(lib()[Kernel::Req], loud, requantiser(0, -1), overs);
    EXPECT_EQ(overs.i(11), 10);
    EXPECT_EQ(overs.i(14), 0);
}

TEST_P(PerLibrary, RequantiserMetersRelease)
{
    Words states(17);
    std::vector<float> buf = {0.5f, 0.0f, 0.0f, 0.0f};
    runInPlace(lib()[Kernel::Req], buf, requantiser(0, -1, 0.0f, -1.0f, 0.5f), states);
    EXPECT_EQ(states.f(12), 0.25f); // 0 + (0.5 - 0) * 0.5
    EXPECT_EQ(states.f(13), 0.5f);
    EXPECT_EQ(states.f(15), 0.0f);
}

TEST_P(PerLibrary, RequantiserBlocksJoinSeamlessly)
{
    // Dither, shaping and a 16-bit word: 2 x 64 frames equal 1 x 128.
    const Words coefs = requantiser(200, static_cast<int32_t>(0xFFFFFF00u), 0.25f, 0.5f, 0.9f);
    std::vector<float> in(2 * 128);
    for (size_t n = 0; n < in.size(); ++n)
        in[n] = static_cast<float>(0.7 * std::sin(0.05 * static_cast<double>(n)));
    Words whole(17), split(17);
    std::vector<float> a = in;
    runInPlace(lib()[Kernel::Req], a, coefs, whole);
    std::vector<float> b1(in.begin(), in.begin() + 128), b2(in.begin() + 128, in.end());
    runInPlace(lib()[Kernel::Req], b1, coefs, split);
    runInPlace(lib()[Kernel::Req], b2, coefs, split);
    b1.insert(b1.end(), b2.begin(), b2.end());
    EXPECT_EQ(a, b1);
    EXPECT_EQ(whole.w, split.w);
}

// --- the arithmetic is not rearranged -------------------------------------

// c0 = L = 1 + 2^-12: the single-precision product rounds 1 + 2^-11 + 2^-24 to
// 1 + 2^-11, which c1*R cancels exactly. A fused multiply-add, or a product
// kept in double, leaves 2^-24 instead.
TEST_P(PerLibrary, ProductsAreRoundedBeforeTheyAreSummed)
{
    const float a = 1.0f + 0x1p-12f;
    const float r = 1.0f + 0x1p-11f;
    {
        std::vector<float> buf = {a, r};
        Words states(1);
        runInPlace(lib()[Kernel::MS], buf, Words{a, -1.0f, 0.0f}, states);
        EXPECT_EQ(buf[0], 0.0f);
    }
    {
        std::vector<float> buf = {a, r};
        Words states(4);
        runInPlace(lib()[Kernel::NSH], buf, Words{a, -1.0f, 0.0f, 0.0f, 0.0f, 1.0f}, states);
        EXPECT_EQ(buf[0], 0.0f);
    }
    {
        // Matrix into A only, shelf A passing A/2: L' = 8 * A/2.
        std::vector<float> buf = {a, r};
        Words states(10);
        runInPlace(lib()[Kernel::SH], buf, Words{a, -1.0f, 0.0f, 0.0f, 0.5f, 0, 0, 0, 0, 0, 0, 1}, states);
        EXPECT_EQ(buf[0], 0.0f);
    }
    {
        // The shelf's double sum: c4*A = (1 + 2^-23)(1 + 2^-52) rounds away its
        // 2^-75 before c5*A[n-1] = -(1 + 2^-23) is added; fused, L' would be
        // 2^-49 * (1 + 2^-23) instead of 2^-49.
        std::vector<float> buf = {1.0f, 1.0f};
        Words states(10);
        states.setFloat(0, 1.0f + 0x1p-23f);
        Words coefs{1.0f, 0x1p-52f, 0, 0, 1.0f + 0x1p-23f, -1.0f, 0, 0, 0, 0, 0, 1};
        runInPlace(lib()[Kernel::SH], buf, coefs, states);
        EXPECT_EQ(buf[0], 0x1p-49f);
    }
}

INSTANTIATE_TEST_SUITE_P(Linux, PerLibrary, testing::ValuesIn(linuxLibraries()), libraryName);

} // namespace
