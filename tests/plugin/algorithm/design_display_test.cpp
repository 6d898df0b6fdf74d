// Width scale, display texts, meter position and stereo-graph points.
#include "K3Design.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace {

TEST(DesignWidthScale, StateToRealIsQuantisedToTheResolution)
{
    const struct {
        int32_t state;
        double real;
    } cases[] = {{0, 0.00}, {250, 0.38}, {500, 1.00}, {750, 1.88}, {1000, 3.00}, {1, 0.00}, {378, 0.66}, {629, 1.42}};
    for (const auto& c : cases)
        EXPECT_NEAR(k3::widthStateToReal(c.state, 0.01), c.real, 1e-12) << c.state;
}

TEST(DesignWidthScale, RealToStateInvertsTheCurve)
{
    const struct {
        double real;
        int32_t state;
    } cases[] = {
        {1.00, 500}, {3.00, 1000}, {0.0, 0},
        {0.38, 252}, // state 250 does not come back from its quantised value
        {-1.0, 0},   {5.0, 1000}, {std::nan(""), 0}, // held to the state range
    };
    for (const auto& c : cases)
        EXPECT_EQ(k3::widthRealToState(c.real), c.state) << c.real;
}

TEST(DesignWidthScale, RoundTripMovesAStateByAtMostTheQuantisation)
{
    // Quantising v to 0.01 moves it by up to 0.005; one state is worth
    // dv/ds = (4x + 1) / 1000, so the state moves by up to 5 / (4x + 1),
    // plus one for the final rounding.
    for (int32_t s = 0; s <= 1000; ++s) {
        const int32_t back = k3::widthRealToState(k3::widthStateToReal(s, 0.01));
        const double bound = 5.0 / (4.0 * s / 1000.0 + 1.0) + 1.0;
        EXPECT_LE(std::abs(back - s), bound) << s;
    }
}

TEST(DesignDisplay, TextsPerFunction)
{
    using Fn = void (*)(int32_t, double, std::string&);
    const struct {
        Fn fn;
        double real;
        const char* text;
    } cases[] = {
        {k3::displayInv, 0.0, "+"},           {k3::displayInv, 0.9, "+"},
        {k3::displayInv, 1.0, "-"},           {k3::displayVuMode, 0.0, "L  out  R"},
        {k3::displayVuMode, 1.0, "M  out  S"}, {k3::displayMSMode, 0.0, "L-input-R"},
        {k3::displayMSMode, 1.0, "M-input-S"}, {k3::displayMSMode, 2.0, "M-input-S"},
    };
    for (const auto& c : cases) {
        std::string text = "stale";
        c.fn(0, c.real, text);
        EXPECT_EQ(text, c.text) << c.real;
    }
}

TEST(DesignMeter, StateFromShownLevel)
{
    const double floor = ZDbToAmplitude(k3::kMeterFloorDb);
    const struct {
        double shown;
        int32_t state;
    } cases[] = {
        {0.5, 799}, {1.0, 1000}, {2.0, 1000}, // above full scale: held at the top
        {std::pow(10.0, -30.0 / 20), 0},     {std::pow(10.0, -31.0 / 20), 0},
        {std::pow(10.0, -15.0 / 20), 500},   {0.0, 0}, // silence sits on the floor
        {std::nan(""), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(k3::meterState(c.shown, floor), c.state) << c.shown;

    EXPECT_NEAR(k3::meterLevelDb(0.5, floor), -6.0206, 1e-4);
    EXPECT_DOUBLE_EQ(k3::meterLevelDb(0.0, floor), -144.0);
}

// Graph points as (h, v) pairs.
using Points = std::array<k3::GraphPoint, 5>;

Points points(double A, double B, double C, double D, double g)
{
    Points p;
    k3::graphPoints(A, B, C, D, g, p.data());
    return p;
}

void expectPoint(const k3::GraphPoint& p, int32_t h, int32_t v, const char* what)
{
    EXPECT_EQ(p.h, h) << what;
    EXPECT_EQ(p.v, v) << what;
}

TEST(DesignGraph, NeutralShufflerMatrixIsASymmetricFan)
{
    const Points p = points(0.125, 0.125, -0.125, 0.125, 4.0);
    expectPoint(p[0], 500, 0, "origin");
    expectPoint(p[1], 146, 707, "left");
    expectPoint(p[2], 853, 707, "right");
    expectPoint(p[3], 500, 0, "origin again");
    expectPoint(p[4], 500, 999, "centre");
}

TEST(DesignGraph, DesignedNeutralMatricesDrawTheSameFan)
{
    // The imager (g = 0.5) and the shuffler (g = 4) draw the neutral setting
    // alike, from their designed (not exact) matrices.
    const k3::MatrixDesign sh = k3::designMatrix(k3::MatrixInputs{}, 0.125, false, true);
    const k3::MatrixDesign im = k3::designMatrix(k3::MatrixInputs{}, 1.0, true, true);
    const Points a = points(sh.A, sh.B, sh.C, sh.D, 0.5 / 0.125);
    const Points b = points(im.A, im.B, im.C, im.D, 0.5 / 1.0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(a[i].h, b[i].h, 1) << i;
        EXPECT_NEAR(a[i].v, b[i].v, 1) << i;
    }
    EXPECT_NEAR(a[1].h, 146, 1);
    EXPECT_NEAR(a[4].v, 999, 1);
}

TEST(DesignGraph, DegenerateVectorsCollapseToTheOrigin)
{
    // Zero matrix: every vector has length 0.
    for (const k3::GraphPoint& q : points(0, 0, 0, 0, 4.0))
        expectPoint(q, 500, 0, "zero matrix");

    // At -24 dB and below the level is 0 even though the direction is known.
    const double quiet = 0.125 * std::pow(10.0, -25.0 / 20);
    for (const k3::GraphPoint& q : points(quiet, quiet, -quiet, quiet, 4.0))
        expectPoint(q, 500, 0, "below -24 dB");
}

TEST(DesignGraph, MonoWidthPutsBothInputsOnTheCentreLine)
{
    // W = 0 (C = D = 0): left and right inputs both land on the mid axis,
    // shorter than the centre vector, where both add up.
    const Points p = points(0.0625, 0.0625, 0.0, 0.0, 4.0);
    expectPoint(p[1], p[2].h, p[2].v, "left equals right");
    EXPECT_EQ(p[1].h, 500);
    EXPECT_EQ(p[4].h, 500);
    EXPECT_GT(p[4].v, p[1].v);
}

TEST(DesignGraph, LoudVectorsExceedTheSquareUnclamped)
{
    // There is no upper limit: +6 dB reaches past 1000.
    const Points p = points(0.25, 0.25, -0.25, 0.25, 4.0);
    EXPECT_GT(p[4].v, 1000);
    EXPECT_LT(p[4].v, 1300);
}

} // namespace
