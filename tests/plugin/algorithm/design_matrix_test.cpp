// Matrix and meter-mode design: checked through what the kernels do with the
// matrix (L' = M0 L + M1 R, R' = M3 L + M2 R), not through the formula.
#include "K3Design.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using k3::designMatrix;
using k3::MatrixDesign;
using k3::MatrixInputs;

constexpr double kShufflerScale = 0.125;
constexpr double kImagerScale = 1.0;

struct Out {
    double l, r;
};

// The imager kernel's use of the matrix.
Out applyImager(const MatrixDesign& m, double L, double R)
{
    return {m.M[0] * L + m.M[1] * R, m.M[3] * L + m.M[2] * R};
}

TEST(DesignMatrix, NeutralGivesUnitImagingMatrixScaledByG)
{
    for (double s : {kShufflerScale, kImagerScale}) {
        const MatrixDesign m = designMatrix(MatrixInputs{}, s, s == kImagerScale, true);
        // Within about 1.4e-8 of G: the degrees-to-radians factor is not
        // exactly pi/180, so sin and cos of "45 degrees" differ slightly.
        const double tol = 2e-8 * s;
        EXPECT_DOUBLE_EQ(m.G, s);
        EXPECT_NEAR(m.A, m.G, tol);
        EXPECT_NEAR(m.B, m.G, tol);
        EXPECT_NEAR(m.C, -m.G, tol);
        EXPECT_NEAR(m.D, m.G, tol);
    }
}

TEST(DesignMatrix, NeutralShufflerWordsAreExactInSinglePrecision)
{
    // The kernel reads single-precision words; a neutral shuffler must pass
    // its input bit for bit, so the words must round to exactly +-1/8.
    const MatrixDesign m = designMatrix(MatrixInputs{}, kShufflerScale, false, true);
    EXPECT_EQ(static_cast<float>(m.M[0]), 0.125f);
    EXPECT_EQ(static_cast<float>(m.M[1]), 0.125f);
    EXPECT_EQ(static_cast<float>(m.M[2]), -0.125f);
    EXPECT_EQ(static_cast<float>(m.M[3]), 0.125f);
}

TEST(DesignMatrix, NeutralImagerIsIdentityNativelyAndHalfOnCard)
{
    const MatrixDesign native = designMatrix(MatrixInputs{}, kImagerScale, true, true);
    // Not exact: the degrees-to-radians factor is not exactly pi/180.
    EXPECT_NEAR(native.M[0], 1.0, 1e-7);
    EXPECT_NEAR(native.M[1], 0.0, 1e-7);
    EXPECT_NEAR(native.M[2], 1.0, 1e-7);
    EXPECT_NEAR(native.M[3], 0.0, 1e-7);

    MatrixInputs in;
    in.width = 1.7;
    in.rotationDeg = 12.5;
    in.asymmetryDeg = -30;
    in.volumeDb = -6;
    const MatrixDesign n = designMatrix(in, kImagerScale, true, true);
    const MatrixDesign card = designMatrix(in, kImagerScale, true, false);
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(card.M[i], n.M[i] * 0.5) << "word " << i;
}

TEST(DesignMatrix, ZeroWidthIsMono)
{
    MatrixInputs in;
    in.width = 0.0;
    const MatrixDesign sh = designMatrix(in, kShufflerScale, false, true);
    EXPECT_NEAR(sh.C, 0.0, 2e-8 * kShufflerScale);
    EXPECT_NEAR(sh.D, 0.0, 2e-8 * kShufflerScale);

    const MatrixDesign im = designMatrix(in, kImagerScale, true, true);
    const Out o = applyImager(im, 0.8, -0.3);
    EXPECT_NEAR(o.l, o.r, 1e-7);
    EXPECT_NEAR(o.l, 0.25, 1e-7); // (L + R) / 2
}

TEST(DesignMatrix, NormaliserBelowAndAboveUnitWidth)
{
    // With rho = alpha = 0 the imaging entry A is 2 cos(45 deg) g = sqrt(2) g,
    // so A / (sqrt(2) G) exposes the normaliser g / G.
    struct Case {
        double width, ratio;
    };
    const Case cases[] = {
        {0.5, std::sqrt(0.5)},
        {1.0, std::sqrt(0.5)},
        {1.5, 0.62915},
        {3.0, std::sqrt(0.3125 * (1 + 0.6 / 9))},
    };
    for (const Case& c : cases) {
        MatrixInputs in;
        in.width = c.width;
        const MatrixDesign m = designMatrix(in, kShufflerScale, false, true);
        const double A = (std::cos(45 * k3::kDegToRad) + std::sin(45 * k3::kDegToRad)) +
                         c.width * (std::cos(45 * k3::kDegToRad) - std::sin(45 * k3::kDegToRad));
        EXPECT_NEAR(m.A / (A * m.G), c.ratio, 1e-5) << "W = " << c.width;
    }
}

TEST(DesignMatrix, VolumeSetsG)
{
    MatrixInputs in;
    in.volumeDb = -24.0;
    const MatrixDesign m = designMatrix(in, kShufflerScale, false, true);
    EXPECT_NEAR(m.G, 0.0630957 * kShufflerScale, 1e-8);
    EXPECT_NEAR(m.A, m.G, 2e-8 * m.G);
}

// Toggles on the neutral native imager, seen at its outputs.
struct ToggleCase {
    const char* name;
    bool ms, invL, invR, swap;
    double l, r; // expected outputs for L = 0.3, R = 0.7
};

class DesignMatrixToggles : public ::testing::TestWithParam<ToggleCase> {};

TEST_P(DesignMatrixToggles, OutputsFollowTheFixedOrder)
{
    const ToggleCase& c = GetParam();
    MatrixInputs in;
    in.msInput = c.ms;
    in.invertLeft = c.invL;
    in.invertRight = c.invR;
    in.swap = c.swap;
    const Out o = applyImager(designMatrix(in, kImagerScale, true, true), 0.3, 0.7);
    EXPECT_NEAR(o.l, c.l, 1e-7);
    EXPECT_NEAR(o.r, c.r, 1e-7);
}

// L = 0.3, R = 0.7. M/S input decodes first, inversion acts on the inputs
// before swap exchanges them.
INSTANTIATE_TEST_SUITE_P(
    NeutralImager, DesignMatrixToggles,
    ::testing::Values(ToggleCase{"none", false, false, false, false, 0.3, 0.7},
                      ToggleCase{"ms", true, false, false, false, 1.0, -0.4},          // L+R, L-R
                      ToggleCase{"swap", false, false, false, true, 0.7, 0.3},
                      ToggleCase{"swapInvL", false, true, false, true, -0.7, 0.3},     // -R, L
                      ToggleCase{"invL", false, true, false, false, -0.3, 0.7},
                      ToggleCase{"invR", false, false, true, false, 0.3, -0.7},
                      ToggleCase{"msInvL", true, true, false, false, 0.4, -1.0},       // -L+R, -L-R
                      ToggleCase{"msSwap", true, false, false, true, 1.0, 0.4},        // R+L, R-L
                      ToggleCase{"allOn", true, true, true, true, -1.0, -0.4}),        // -L-R, L-R
    [](const ::testing::TestParamInfo<ToggleCase>& i) { return std::string(i.param.name); });

TEST(DesignMatrix, ShufflerTakesTheImagingMatrixAsItStands)
{
    MatrixInputs in;
    in.width = 2.2;
    in.rotationDeg = -20;
    in.asymmetryDeg = 35;
    const MatrixDesign m = designMatrix(in, kShufflerScale, false, true);
    EXPECT_EQ(m.M[0], m.A);
    EXPECT_EQ(m.M[1], m.B);
    EXPECT_EQ(m.M[2], m.C);
    EXPECT_EQ(m.M[3], m.D);
}

TEST(DesignMeterMode, PairPerMode)
{
    EXPECT_EQ(k3::designMeterMode(false).p, 0.0);
    EXPECT_EQ(k3::designMeterMode(false).q, 1.0);
    EXPECT_EQ(k3::designMeterMode(true).p, 0.5);
    EXPECT_EQ(k3::designMeterMode(true).q, 0.5);
}

TEST(DesignToggle, TruncatesTowardZero)
{
    const struct {
        double v;
        bool on;
    } cases[] = {{0.0, false}, {0.9, false}, {-0.9, false}, {1.0, true}, {2.0, true}, {-1.0, true}, {std::nan(""), false}};
    for (const auto& c : cases)
        EXPECT_EQ(k3::toggleOn(c.v), c.on) << c.v;
}

} // namespace
