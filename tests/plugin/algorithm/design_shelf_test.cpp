// Shelf design and the K348 block: checked through the filters' responses
// (gain at 0 Hz and at half the design rate) rather than the formula.
#include "K3Design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

using k3::designShelves;

constexpr double kPi = 3.14159265358979323846;
using k3::Shelf;
using k3::ShelfPair;

// |H(e^jw)| of H(z) = (b0 + b1 z^-1) / (1 + a1 z^-1).
double magnitude(const Shelf& s, double omega)
{
    const std::complex<double> zi = std::polar(1.0, -omega);
    return std::abs((s.b0 + s.b1 * zi) / (1.0 + s.a1 * zi));
}

double dcGain(const Shelf& s) { return (s.b0 + s.b1) / (1.0 + s.a1); }
double nyquistGain(const Shelf& s) { return (s.b0 - s.b1) / (1.0 - s.a1); }

TEST(DesignShelf, NoShuffleNoTrimIsAnExactWire)
{
    const ShelfPair p = designShelves(1.0, 650.0, 0.0);
    for (const Shelf& s : {p.a, p.b}) {
        EXPECT_EQ(s.b0, 1.0);
        EXPECT_EQ(s.b1, 0.0);
        EXPECT_EQ(s.a1, 0.0);
    }
}

TEST(DesignShelf, SmallTrimTakesTheDesignPath)
{
    // Both conditions are needed for the wire: a trim of 0.1 dB gives the
    // all-pass phase (a1 != 0) and unit gain at half the rate.
    const ShelfPair p = designShelves(1.0, 650.0, 0.1);
    EXPECT_NE(p.a.a1, 0.0);
    EXPECT_NEAR(dcGain(p.a), std::pow(10.0, 0.1 / 20), 1e-12);
    EXPECT_NEAR(nyquistGain(p.a), -1.0, 1e-12);
}

TEST(DesignShelf, TrimAloneIsTheSameShelfOnBothPaths)
{
    const ShelfPair p = designShelves(1.0, 650.0, 3.0);
    EXPECT_NEAR(dcGain(p.a), 1.4125375, 1e-6);
    EXPECT_EQ(p.a.b0, p.b.b0);
    EXPECT_EQ(p.a.b1, p.b.b1);
    EXPECT_EQ(p.a.a1, p.b.a1);
}

TEST(DesignShelf, ShuffleSplitsTheBassGainBetweenThePaths)
{
    const ShelfPair p = designShelves(2.0, 650.0, 0.0);
    EXPECT_NEAR(dcGain(p.a), 0.7905694, 1e-6); // sqrt(0.625)
    EXPECT_NEAR(dcGain(p.b), 1.5811388, 1e-6);
}

struct ShelfCase {
    double S, F, T;
};

class DesignShelfTable : public ::testing::TestWithParam<ShelfCase> {};

// For any design: gain G at 0 Hz (b0 + b1 = G (1 + a1)), -1 at half the
// design rate (b0 - b1 = -(1 - a1)), a stable pole, and a magnitude that
// moves monotonically from G to 1 (a shelf, no bump).
TEST_P(DesignShelfTable, ShelfIdentitiesAndShape)
{
    const ShelfCase c = GetParam();
    const ShelfPair p = designShelves(c.S, c.F, c.T);
    const double g0 = std::sqrt((1.0 / (c.S * c.S) + 1.0) * 0.5);
    const double d = std::pow(10.0, c.T / 20.0);
    const double gains[2] = {g0 * d, g0 * d * c.S};
    const Shelf* shelves[2] = {&p.a, &p.b};
    for (int i = 0; i < 2; ++i) {
        const Shelf& s = *shelves[i];
        const double G = gains[i];
        EXPECT_NEAR(s.b0 + s.b1, G * (1.0 + s.a1), 1e-12) << "path " << i;
        EXPECT_NEAR(s.b0 - s.b1, -(1.0 - s.a1), 1e-12) << "path " << i;
        EXPECT_LT(std::fabs(s.a1), 1.0);

        double prev = magnitude(s, 0.0);
        for (int k = 1; k <= 64; ++k) {
            const double m = magnitude(s, kPi * k / 64.0);
            if (G >= 1.0)
                EXPECT_LE(m, prev + 1e-12);
            else
                EXPECT_GE(m, prev - 1e-12);
            prev = m;
        }
        EXPECT_NEAR(prev, 1.0, 1e-9);
    }
    EXPECT_NEAR(dcGain(p.b) / dcGain(p.a), c.S, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Designs, DesignShelfTable,
                         ::testing::Values(ShelfCase{1.0, 650, 3.0}, ShelfCase{1.0, 350, -3.0},
                                           ShelfCase{1.5, 650, 0.0}, ShelfCase{2.0, 350, 1.0},
                                           ShelfCase{2.454, 650, 0.492}, ShelfCase{3.0, 1400, -3.0},
                                           ShelfCase{3.0, 1400, 3.0}, ShelfCase{1.0, 1400, 0.1}));

TEST(DesignShelf, TransitionFollowsTheFrequency)
{
    // The half-way point of the shelf (in power) moves with F: the side path
    // of S = 3 keeps more of its bass gain at 500 Hz with F = 1400 than
    // with F = 350.
    const double w = 2 * kPi * 500.0 / 44100.0;
    const double low = magnitude(designShelves(3.0, 350, 0.0).b, w);
    const double high = magnitude(designShelves(3.0, 1400, 0.0).b, w);
    EXPECT_GT(high, low);
}

TEST(DesignK348, NeutralBlockIsTheCardsPassThroughBlock)
{
    // Neutral matrix and wire shelves fold into s/2, 0, s/2, 0, 0, s/2, 0,
    // -s/2, 0, 0: the K348 bypass block.
    const k3::MatrixDesign m = k3::designMatrix(k3::MatrixInputs{}, 0.125, false, true);
    double words[10];
    k3::designK348Block(m, designShelves(1.0, 650, 0.0), words);
    const double expected[10] = {0.0625, 0, 0.0625, 0, 0, 0.0625, 0, -0.0625, 0, 0};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(static_cast<float>(words[i]), static_cast<float>(expected[i])) << "word " << i + 1;
}

TEST(DesignK348, PathsPairWithTheirMatrixWeights)
{
    // Word 1..5 carry the A path (M0, M1 with shelf A), 6..10 the B path
    // (M3, M2 with shelf B). Distinct weights show any mix-up.
    k3::MatrixDesign m;
    m.M[0] = 0.1;
    m.M[1] = 0.2;
    m.M[2] = 0.3;
    m.M[3] = 0.4;
    const ShelfPair s = designShelves(2.0, 650, 1.0);
    double w[10];
    k3::designK348Block(m, s, w);
    const double expected[10] = {0.1 * s.a.b0 / 2, 0.1 * s.a.b1 / 2, 0.2 * s.a.b0 / 2, 0.2 * s.a.b1 / 2, s.a.a1 / 2,
                                 0.4 * s.b.b0 / 2, 0.4 * s.b.b1 / 2, 0.3 * s.b.b0 / 2, 0.3 * s.b.b1 / 2, s.b.a1 / 2};
    for (int i = 0; i < 10; ++i)
        EXPECT_DOUBLE_EQ(w[i], expected[i]) << "word " << i + 1;
}

TEST(DesignK348, SeedGenerator)
{
    uint32_t seed = 1;
    EXPECT_EQ(k3::k348NextSeed(seed), 0xB504F4u);
    EXPECT_EQ(seed, 0xB504F4u);
    uint32_t big = 0xFFFFFFFFu; // wraps modulo 2^32
    EXPECT_EQ(k3::k348NextSeed(big), static_cast<uint32_t>(0xFFFFFFFFull * 0xB504F3ull + 1));
}

} // namespace
