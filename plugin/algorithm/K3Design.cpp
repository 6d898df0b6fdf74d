// K3Design.cpp - coefficient design, meter projection, width scale, display
// texts, meter position and stereo-graph points. Pure functions of their
// arguments: no framework, no allocation, callable from any thread. Every
// formula is written in the order the stored presets and the kernels expect;
// rearranging them algebraically would move the last bits of the words.
#include "K3Design.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

namespace k3 {

namespace {

// Truncation toward zero into an int32 without undefined behaviour: values
// outside the int32 range saturate, NaN gives 0.
int32_t truncToInt32(double x)
{
    if (std::isnan(x))
        return 0;
    x = std::trunc(x);
    if (x >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

// "Held as a 16-bit value": the low 16 bits of the truncated integer,
// read back sign-extended (C++20 makes the narrowing wrap well defined).
int32_t as16(int32_t x)
{
    return static_cast<int16_t>(x);
}

} // namespace

// ---- single-value terms and their tables ---------------------------------------

double volumeGain(double volumeDb)
{
    return std::pow(10.0, volumeDb * 0.05);
}

SinCos rotationTerms(double rotationDeg)
{
    const double theta = (45.0 - rotationDeg) * kDegToRad;
    return SinCos{std::cos(theta), std::sin(theta)};
}

ShuffleTerms shuffleTerms(double shuffle)
{
    const double r = 1.0 / shuffle;
    return ShuffleTerms{r, std::sqrt((r * r + 1.0) * 0.5)};
}

double trimAmplitude(double trimDb)
{
    return ZDbToAmplitude(trimDb);
}

SinCos frequencyTerms(double frequencyHz)
{
    // omega = 2 pi F / 44100, whatever the stream's rate.
    const double omega = ZFrequencyToAngle(frequencyHz, kShelfDesignRate);
    return SinCos{std::cos(omega), std::sin(omega)};
}

void DesignTables::build(Values v, Values rho, Values s, Values f, Values t)
{
    volume.build(v.v, v.count, volumeGain);
    rotation.build(rho.v, rho.count, rotationTerms);
    shuffle.build(s.v, s.count, shuffleTerms);
    frequency.build(f.v, f.count, frequencyTerms);
    trim.build(t.v, t.count, trimAmplitude);
}

namespace {

// Trivially destructible: designs still running while the process ends find
// the tables in place.
DesignTables g_Tables;
std::atomic<const DesignTables*> g_Published{nullptr};
std::once_flag g_Made;

// A term from its table when the value is there, else from its function.
template <class T>
T term(const TermTable<T>* table, double value, T (*compute)(double))
{
    if (table != nullptr)
        if (const T* hit = table->find(value))
            return *hit;
    return compute(value);
}

} // namespace

void offerDesignTables(DesignTables::Values volume, DesignTables::Values rotation, DesignTables::Values shuffle,
                       DesignTables::Values frequency, DesignTables::Values trim)
{
    std::call_once(g_Made, [&] {
        g_Tables.build(volume, rotation, shuffle, frequency, trim);
        g_Published.store(&g_Tables, std::memory_order_release);
    });
}

const DesignTables* designTables()
{
    return g_Published.load(std::memory_order_acquire);
}

// ---- matrix ---------------------------------------------------------------------

MatrixDesign designMatrix(const MatrixInputs& in, double matrixScale, bool imager, bool native)
{
    return designMatrix(in, matrixScale, imager, native, designTables());
}

MatrixDesign designMatrix(const MatrixInputs& in, double matrixScale, bool imager, bool native,
                          const DesignTables* tables)
{
    MatrixDesign m;
    const double k = kDegToRad;

    // G = 10^(V * 0.05) * s
    m.G = term(tables ? &tables->volume : nullptr, in.volumeDb, volumeGain) * matrixScale;

    // theta = (45 - rho) k ;  phi = (45 - rho + alpha) k
    const SinCos theta = term(tables ? &tables->rotation : nullptr, in.rotationDeg, rotationTerms);
    const double phi = (45.0 - in.rotationDeg + in.asymmetryDeg) * k;

    // c = cos theta, n = sin theta, u = W cos phi, v = W sin phi
    const double c = theta.c;
    const double n = theta.s;
    const double u = in.width * std::cos(phi);
    const double v = in.width * std::sin(phi);

    // A = n + u + c - v ; B = n - u + c + v ; C = n - u - c - v ; D = n + u - c + v
    double A = n + u + c - v;
    double B = n - u + c + v;
    double C = n - u - c - v;
    double D = n + u - c + v;

    // Normaliser: W <= 1 (or NaN): g = G sqrt(0.5)
    //             W > 1:           g = G sqrt(0.3125 (1 + 0.6 / W^2))
    // Both meet at W = 1; above it the loudness grows more slowly with W.
    double g;
    if (!(in.width > 1.0))
        g = m.G * std::sqrt(0.5);
    else
        g = m.G * std::sqrt(0.3125 * (1.0 + 0.6 / (in.width * in.width)));

    A *= g;
    B *= g;
    C *= g;
    D *= g;
    m.A = A;
    m.B = B;
    m.C = C;
    m.D = D;

    double M0, M1, M2, M3;
    if (imager) {
        // No shelves: fold the mid/side matrix into a plain left/right one.
        // f = 0.5 natively, 0.25 on a DSP card (whose words hold half scale).
        // M0 = (D + A) f, M1 = (C + B) f, M2 = (B - C) f, M3 = (A - D) f
        const double f = native ? 0.5 : 0.25;
        M0 = (D + A) * f;
        M1 = (C + B) * f;
        M2 = (B - C) * f;
        M3 = (A - D) * f;
    } else {
        // The shuffler's two paths take the mid/side matrix as it stands.
        M0 = A;
        M1 = B;
        M2 = C;
        M3 = D;
    }

    // Fixed order: M/S decoding, then polarity, then swap. Polarity acts on
    // the inputs as they arrive, swap on the outputs' sources; exchanging
    // the order would invert the wrong channel when both are on.
    if (in.msInput) {
        // (M0, M1, M2, M3) := (M0 + M1, M0 - M1, M3 - M2, M3 + M2)
        const double n0 = M0 + M1, n1 = M0 - M1, n2 = M3 - M2, n3 = M3 + M2;
        M0 = n0;
        M1 = n1;
        M2 = n2;
        M3 = n3;
    }
    // M0, M3 weigh the left input; M1, M2 the right input.
    if (in.invertLeft) {
        M0 = -M0;
        M3 = -M3;
    }
    if (in.invertRight) {
        M1 = -M1;
        M2 = -M2;
    }
    if (in.swap) {
        std::swap(M0, M1);
        std::swap(M2, M3);
    }

    m.M[0] = M0;
    m.M[1] = M1;
    m.M[2] = M2;
    m.M[3] = M3;
    return m;
}

MeterMode designMeterMode(bool midSide)
{
    // (p, q) = (0.5, 0.5): meters read mid and side; (0, 1): left and right.
    MeterMode mm;
    if (midSide) {
        mm.p = 0.5;
        mm.q = 0.5;
    } else {
        mm.p = 0.0;
        mm.q = 1.0;
    }
    return mm;
}

namespace {

// One shelf of gain G at 0 Hz and -1 at half the design rate:
//   p  = (1 - G) / (1 + G)
//   h  = (G - 1) / 2,  q = (G + 1) / 2
//   a1 = (p - cos w) / (1 - p cos w + sqrt(1 - p^2) sin w)
//   b0 = a1 q + h,  b1 = q + a1 h
// i.e. H(z) = q (a1 + z^-1) / (1 + a1 z^-1) + h, an all-pass scaled by q
// plus the constant h; hence b0 + b1 = G (1 + a1) and b0 - b1 = -(1 - a1).
Shelf designShelf(double G, const SinCos& omega)
{
    Shelf s;
    const double p = (1.0 - G) / (1.0 + G);
    const double h = (G - 1.0) * 0.5;
    const double q = (G + 1.0) * 0.5;
    const double cw = omega.c;
    s.a1 = (p - cw) / (1.0 - p * cw + std::sqrt(1.0 - p * p) * omega.s);
    s.b0 = s.a1 * q + h;
    s.b1 = q + s.a1 * h;
    return s;
}

} // namespace

ShelfPair designShelves(double shuffle, double frequencyHz, double trimDb)
{
    return designShelves(shuffle, frequencyHz, trimDb, designTables());
}

ShelfPair designShelves(double shuffle, double frequencyHz, double trimDb, const DesignTables* tables)
{
    ShelfPair sp;
    // r = 1 / S
    const ShuffleTerms st = term(tables ? &tables->shuffle : nullptr, shuffle, shuffleTerms);
    const double r = st.r;

    // No shuffling and no trim: a plain wire, without the all-pass phase.
    // Exact comparisons on purpose: S = 1.0 with T = 0.1 must take the
    // design path.
    if (r == 1.0 && trimDb == 0.0) {
        sp.a = Shelf{1.0, 0.0, 0.0};
        sp.b = Shelf{1.0, 0.0, 0.0};
        return sp;
    }

    // g0 = sqrt((r^2 + 1) / 2) ; d = 10^(T/20) ; G_A = g0 d ; G_B = g0 d S
    // (G_B / G_A = S; with d = 1, 1/G_A^2 + 1/G_B^2 = 2 for every S.)
    const double g0 = st.g0;
    const double d = term(tables ? &tables->trim : nullptr, trimDb, trimAmplitude);
    const double gA = g0 * d;
    const double gB = g0 * d * shuffle;

    // omega = 2 pi F / 44100, whatever the stream's rate.
    const SinCos omega = term(tables ? &tables->frequency : nullptr, frequencyHz, frequencyTerms);

    sp.a = designShelf(gA, omega);
    sp.b = designShelf(gB, omega);
    return sp;
}

void designK348Block(const MatrixDesign& m, const ShelfPair& s, double out[K348_BLOCK_WORDS])
{
    // The combined block (out[i] is word K348_COEF_BLOCK + i):
    //   M0 b0A/2, M0 b1A/2, M1 b0A/2, M1 b1A/2, a1A/2,
    //   M3 b0B/2, M3 b1B/2, M2 b0B/2, M2 b1B/2, a1B/2
    // The card's words are fractions below 1, hence every word at half scale.
    out[0] = m.M[0] * s.a.b0 * 0.5;
    out[1] = m.M[0] * s.a.b1 * 0.5;
    out[2] = m.M[1] * s.a.b0 * 0.5;
    out[3] = m.M[1] * s.a.b1 * 0.5;
    out[4] = s.a.a1 * 0.5;
    out[5] = m.M[3] * s.b.b0 * 0.5;
    out[6] = m.M[3] * s.b.b1 * 0.5;
    out[7] = m.M[2] * s.b.b0 * 0.5;
    out[8] = m.M[2] * s.b.b1 * 0.5;
    out[9] = s.b.a1 * 0.5;
}

uint32_t k348NextSeed(uint32_t& seed)
{
    // seed <- seed * 0xB504F3 + 1 (mod 2^32)
    seed = seed * 0xB504F3u + 1u;
    return seed;
}

double widthStateToReal(int32_t state, double resolution)
{
    return widthStateToReal(state, resolution, 1.0 / resolution);
}

double widthStateToReal(int32_t state, double resolution, double reciprocal)
{
    // x = s / 1000 ; v = x (2x + 1) ; result = trunc(v / Res + 0.5) Res
    // Finer steps near 0 than near 3, where small widths are heard best.
    const double x = state * 0.001;
    const double v = x * (2.0 * x + 1.0);
    return std::trunc(v * reciprocal + 0.5) * resolution;
}

int32_t widthRealToState(double realWorld)
{
    // Inverse of v = x (2x + 1), x = s / 1000:
    //   s = trunc((sqrt(8v + 1) - 1) * 250 + 0.5)
    // Values outside 0..3 (automation, hand-edited state) are held to the
    // state range rather than converted through an out-of-range cast.
    const double s = std::trunc((std::sqrt(8.0 * realWorld + 1.0) - 1.0) * 250.0 + 0.5);
    if (!(s > 0.0))
        return 0;
    if (s > 1000.0)
        return 1000;
    return static_cast<int32_t>(s);
}

void displayInv(int32_t, double realWorld, std::string& text)
{
    text.assign(1, toggleOn(realWorld) ? '-' : '+');
}

void displayVuMode(int32_t, double realWorld, std::string& text)
{
    text = toggleOn(realWorld) ? "M  out  S" : "L  out  R";
}

void displayMSMode(int32_t, double realWorld, std::string& text)
{
    text = toggleOn(realWorld) ? "M-input-S" : "L-input-R";
}

double meterLevelDb(double shownLevel, double meterFloor)
{
    // 20 log10(max(floor, shown))
    return 20.0 * std::log10(std::max(meterFloor, shownLevel));
}

int32_t meterState(double shownLevel, double meterFloor)
{
    // l = log10(max(floor, shown)) ; state = trunc((l * 2/3 + 1) * 1000), 0..1000
    // 2/3 = 20 / 30: the bar spans 30 dB, so -30 dB is 0 and 0 dB is 1000.
    const double l = std::log10(std::max(meterFloor, shownLevel));
    const double s = (l * kMeterRangeFactor + 1.0) * 1000.0;
    if (!(s > 0.0))
        return 0;
    if (s >= 1000.0)
        return 1000;
    return truncToInt32(s);
}

namespace {

// level(r) = max(0, (20 log10(g r) + 24) * 1000/24): -24 dB at the origin,
// 0 dB at length 1000, no upper limit.
double graphLevel(double g, double r)
{
    const double l = (20.0 * std::log10(g * r) + 24.0) * 41.666666666666664;
    return l > 0.0 ? l : 0.0;
}

// Point of length L in direction (u, v) / r, each coordinate
// trunc(x + 0.5) held in 16 bits. A zero-length vector is the origin.
GraphPoint scaledPoint(double L, double u, double v, double r)
{
    GraphPoint p;
    if (!(r > 0.0))
        return p;
    p.h = as16(truncToInt32(L * u / r + 0.5));
    p.v = as16(truncToInt32(L * v / r + 0.5));
    return p;
}

} // namespace

void graphPoints(double A, double B, double C, double D, double g, GraphPoint out[5])
{
    GraphPoint p[5];

    // Left-only input reaches the two paths with A and D:
    //   u = A - D, v = A + D, L = level(|(u, v)|)
    {
        const double u = A - D, v = A + D;
        const double r = std::sqrt(u * u + v * v);
        p[1] = scaledPoint(graphLevel(g, r), u, v, r);
    }
    // Right-only input with B and C: u = B - C, v = C + B
    {
        const double u = B - C, v = C + B;
        const double r = std::sqrt(u * u + v * v);
        p[2] = scaledPoint(graphLevel(g, r), u, v, r);
    }
    // Centred input: T = A - D + B - C, S = A + B + C + D,
    // L = level(sqrt(0.5) |(T, S)|) (the two inputs at -3 dB each).
    {
        const double T = A - D + B - C, S = A + B + C + D;
        const double r = std::sqrt(T * T + S * S);
        p[4] = scaledPoint(graphLevel(g, std::sqrt(0.5) * r), T, S, r);
    }
    // p[0] = p[3] = origin.

    // Turn by 45 degrees so that mid points up and side points sideways,
    // k = sqrt(2) / 2:
    //   h' = trunc(k h - k v + 500), v' = trunc(k h + k v)   (no + 0.5 here)
    // then halve the horizontal axis with an arithmetic shift:
    //   h'' = floor(h' / 2) + 250
    const double k = std::sqrt(2.0) * 0.5;
    for (int i = 0; i < 5; ++i) {
        const double h = p[i].h, v = p[i].v;
        const int32_t ht = as16(truncToInt32(k * h - k * v + 500.0));
        const int32_t vt = as16(truncToInt32(k * h + k * v));
        out[i].h = as16((ht >> 1) + 250);
        out[i].v = vt;
    }
}

} // namespace k3
