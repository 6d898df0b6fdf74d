// K3Process.cpp - K3proc, the requantising shuffler: the shuffler of
// K3SHProcess.cpp followed by a requantiser (24-bit grid, triangular dither
// from a linear congruential generator, second-order error feedback, a
// word-length mask), over counters and two peak meters with release.
//
// The words are laid out as K3Kernel.h names them (K3_COEF_*, K3_STATE_*,
// and the shuffler's K3SH_* for the first stage): the shuffler's matrix and
// shelves, the dither amplitude and the word-length mask (integers), the
// noise shaper's weights (the second holds the weight minus 1), the meter
// projection p and q and the meter release; the shelf histories, the
// generator, the error histories and, per meter, an over counter (integers),
// the following value and the peak.
//
// The generator and the error feedback make every frame depend on the one
// before in several ways at once, so this kernel has only the plain loop.
#include "K3FpEnvGuard.h"
#include "K3Kernel.h"
#include "K3KernelExport.h"
#include "K3KernelPath.h"
#include "K3Samples.h"

#if K3_KERNEL_BASELINE
namespace k3 {
namespace {

K3_DECLARE_DAZ_CHECKER

constexpr uint32_t kGeneratorMultiplier = 0xB504F3; // 11863283
constexpr double kGrid = 8388608.0;                 // 2^23: one unit of the 24-bit grid
constexpr float kGridF = 8388608.0f;
constexpr double kDitherScale = 9.31322574616e-10; // 2^-30, written with twelve digits

struct ReqState {
    float a1, ya1, b1, yb1;         // shelf histories
    int32_t seed;                   // generator
    int32_t eL2, eL1, eR2, eR1;     // error histories, two and one samples back
    int32_t overL, overR;           // over counters
    float followA, peakA, followB, peakB;
};

// 32-bit two's-complement arithmetic without signed overflow.
inline int32_t wrapAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t wrapSub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

inline int32_t nextRandom(int32_t r)
{
    return static_cast<int32_t>(static_cast<uint32_t>(r) * kGeneratorMultiplier + 1u);
}

inline void writeRequantised(float* p, int32_t /*y*/, float m) { *p = m; }
inline void writeRequantised(int16_t* p, int32_t y, float /*m*/) { *p = static_cast<int16_t>(y >> 8); }

// Follows the new value at once when it is higher, otherwise releases towards
// it by the kept fraction; the peak only rises.
inline void meter(float value, float release, float& follow, float& peak)
{
    if (follow > value)
        value = value + (follow - value) * release;
    follow = value;
    peak = raisePeak(value, peak);
}

template <typename Sample>
void requantiseFrames(StereoWalk<Sample>& w, ptrdiff_t frames, const void* coefs, ReqState& s)
{
    float c[K3_COEFS];
    for (int i = 0; i < K3_COEFS; ++i)
        c[i] = wordAsFloat(coefs, i);
    const int32_t ditherAmplitude = wordAsInt(coefs, K3_COEF_DITHER);
    const int32_t wordMask = wordAsInt(coefs, K3_COEF_WORD_MASK);
    const float shape2 = c[K3_COEF_SHAPE];
    const double shape1 = static_cast<double>(c[K3_COEF_SHAPE + 1]) + 1.0;
    const double amp = static_cast<double>(ditherAmplitude) * kDitherScale;
    const float p = c[K3_COEF_PROJECTION], q = c[K3_COEF_PROJECTION + 1], release = c[K3_COEF_RELEASE];

    for (ptrdiff_t n = 0; n < frames; ++n) {
        // Two random numbers per frame; half of each, with sign, for the dither.
        const int32_t r1 = nextRandom(s.seed);
        const int32_t r2 = nextRandom(r1);
        s.seed = r2;
        const int32_t h1 = r1 >> 1;
        const int32_t h2 = r2 >> 1;

        // The shuffler, exactly as K3SHproc computes it.
        const float l = readSample(w.inL);
        const float r = readSample(w.inR);
        float lo, ro;
        shuffleFrame(c, l, r, s, lo, ro);

        // Onto the 24-bit grid, with triangular dither: h1 + h2 and h1 - h2
        // are uncorrelated, and each stays within 32 bits.
        const int32_t qL = truncToInt32(static_cast<double>(lo) * kGrid + 0.5);
        const int32_t qR = truncToInt32(static_cast<double>(ro) * kGrid + 0.5);
        const int32_t dL = truncToInt32(static_cast<double>(h1 + h2) * amp + 0.5 + static_cast<double>(qL));
        const int32_t dR = truncToInt32(static_cast<double>(qR) + 0.5 + static_cast<double>(h1 - h2) * amp);

        // Error feedback: the older error in single precision, the newer in
        // double, then the word length.
        const int32_t tL = truncToInt32(static_cast<float>(dL) - static_cast<float>(s.eL2) * shape2);
        const int32_t tR = truncToInt32(static_cast<float>(dR) - static_cast<float>(s.eR2) * shape2);
        const int32_t yL = truncToInt32(static_cast<double>(tL) - static_cast<double>(s.eL1) * shape1) & wordMask;
        const int32_t yR = truncToInt32(static_cast<double>(tR) - static_cast<double>(s.eR1) * shape1) & wordMask;
        s.eL2 = s.eL1;
        s.eL1 = wrapSub(yL, qL);
        s.eR2 = s.eR1;
        s.eR1 = wrapSub(yR, qR);

        const float mL = static_cast<float>(yL) / kGridF;
        const float mR = static_cast<float>(yR) / kGridF;
        if (absf(mL) > 1.0f)
            s.overL = wrapAdd(s.overL, 1);
        meter(absf(q * mL + p * mR), release, s.followA, s.peakA);
        if (absf(mR) > 1.0f)
            s.overR = wrapAdd(s.overR, 1);
        meter(absf(q * mR - p * mL), release, s.followB, s.peakB);

        writeRequantised(w.outL, yL, mL);
        writeRequantised(w.outR, yR, mR);
        advance(w, 1);
    }
}

template <typename Sample>
void requantiseRun(const ZerlaSoundBuf* in, const ZerlaSoundBuf* out, ptrdiff_t frames, const void* coefs,
                   void* states)
{
    ReqState s{wordAsFloat(states, K3SH_STATE_SHELF_A),   wordAsFloat(states, K3SH_STATE_SHELF_A + 1),
               wordAsFloat(states, K3SH_STATE_SHELF_B),   wordAsFloat(states, K3SH_STATE_SHELF_B + 1),
               wordAsInt(states, K3_STATE_SEED),
               wordAsInt(states, K3_STATE_ERROR),         wordAsInt(states, K3_STATE_ERROR + 1),
               wordAsInt(states, K3_STATE_ERROR + 2),     wordAsInt(states, K3_STATE_ERROR + 3),
               wordAsInt(states, K3_STATE_METER_A),       wordAsInt(states, K3_STATE_METER_B),
               wordAsFloat(states, K3_STATE_METER_A + 1), wordAsFloat(states, K3_STATE_METER_A + 2),
               wordAsFloat(states, K3_STATE_METER_B + 1), wordAsFloat(states, K3_STATE_METER_B + 2)};
    StereoWalk<Sample> w = makeWalk<Sample>(in, out);
    requantiseFrames(w, frames, coefs, s);
    noteLoopRan(KernelId::Req, KernelPath::Scalar);
    setWord(states, K3SH_STATE_SHELF_A, s.a1);
    setWord(states, K3SH_STATE_SHELF_A + 1, s.ya1);
    setWord(states, K3SH_STATE_SHELF_B, s.b1);
    setWord(states, K3SH_STATE_SHELF_B + 1, s.yb1);
    setWord(states, K3_STATE_SEED, s.seed);
    setWord(states, K3_STATE_ERROR, s.eL2);
    setWord(states, K3_STATE_ERROR + 1, s.eL1);
    setWord(states, K3_STATE_ERROR + 2, s.eR2);
    setWord(states, K3_STATE_ERROR + 3, s.eR1);
    setWord(states, K3_STATE_METER_A, s.overL);
    setWord(states, K3_STATE_METER_A + 1, s.followA);
    setWord(states, K3_STATE_METER_A + 2, s.peakA);
    setWord(states, K3_STATE_METER_B, s.overR);
    setWord(states, K3_STATE_METER_B + 1, s.followB);
    setWord(states, K3_STATE_METER_B + 2, s.peakB);
}

} // namespace
} // namespace k3

// [streaming thread, or a direct-process host thread; caller holds the shell's
// lock] Processes one block; see K3ProcessFunc for the arguments and the
// contract. Owns nothing; returns nothing (histories, generator, over counts
// and meters go to the state block).
extern "C" K3_KERNEL_EXPORT void K3proc(const ZerlaSoundBuf* in, int32_t inChannels, int32_t frames,
                                        const ZerlaSoundBuf* out, int32_t /*outChannels*/, int32_t* /*produced*/,
                                        const void* coefs, void* states, ExternStruct* /*ext*/, intptr_t /*extra*/)
{
    using namespace k3;
    FpEnvGuard env(K3_DAZ_SUPPORTED);
    // With no frames to process nothing is dereferenced.
    if (inChannels == 1 || frames <= 0)
        return;
    switch (in[0].format) {
    case K3_FORMAT_INT16:
        requantiseRun<int16_t>(in, out, frames, coefs, states);
        break;
    case K3_FORMAT_FLOAT32:
        requantiseRun<float>(in, out, frames, coefs, states);
        break;
    default:
        break;
    }
}
#endif // K3_KERNEL_BASELINE
