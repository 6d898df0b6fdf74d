// K3Process.cpp - K3proc, the requantising shuffler: the shuffler of
// K3SHProcess.cpp followed by a requantiser (24-bit grid, triangular dither
// from a linear congruential generator, second-order error feedback, a
// word-length mask), over counters and two peak meters with release.
//
// Coefficient words 0..9 are the shuffler's matrix and shelves, 11 the dither
// amplitude (integer), 12 the word-length mask (integer), 13 and 14 the noise
// shaper's weights (14 holds the weight minus 1), 15 and 16 the meter
// projection p and q, 17 the meter release. State words 0, 1, 3, 4 are the
// shelf histories, 6 the generator, 7..10 the error histories (integers),
// 11 and 14 the over counters (integers), 12/13 and 15/16 meter A's and B's
// following value and peak. Words 2, 5 and coefficient word 10 are not used.
//
// The generator and the error feedback make every frame depend on the one
// before in several ways at once, so this kernel has only the plain loop.
#include "K3FpEnvGuard.h"
#include "K3Kernel.h"
#include "K3KernelExport.h"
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
    float c[18];
    for (int i = 0; i < 18; ++i)
        c[i] = wordAsFloat(coefs, i);
    const int32_t ditherAmplitude = wordAsInt(coefs, 11);
    const int32_t wordMask = wordAsInt(coefs, 12);
    const float shape2 = c[13];
    const double shape1 = static_cast<double>(c[14]) + 1.0;
    const double amp = static_cast<double>(ditherAmplitude) * kDitherScale;
    const float p = c[15], q = c[16], release = c[17];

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
    ReqState s{wordAsFloat(states, 0),  wordAsFloat(states, 1),  wordAsFloat(states, 3),
               wordAsFloat(states, 4),  wordAsInt(states, 6),    wordAsInt(states, 7),
               wordAsInt(states, 8),    wordAsInt(states, 9),    wordAsInt(states, 10),
               wordAsInt(states, 11),   wordAsInt(states, 14),   wordAsFloat(states, 12),
               wordAsFloat(states, 13), wordAsFloat(states, 15), wordAsFloat(states, 16)};
    StereoWalk<Sample> w = makeWalk<Sample>(in, out);
    requantiseFrames(w, frames, coefs, s);
    setWord(states, 0, s.a1);
    setWord(states, 1, s.ya1);
    setWord(states, 3, s.b1);
    setWord(states, 4, s.yb1);
    setWord(states, 6, s.seed);
    setWord(states, 7, s.eL2);
    setWord(states, 8, s.eL1);
    setWord(states, 9, s.eR2);
    setWord(states, 10, s.eR1);
    setWord(states, 11, s.overL);
    setWord(states, 12, s.followA);
    setWord(states, 13, s.peakA);
    setWord(states, 14, s.overR);
    setWord(states, 15, s.followB);
    setWord(states, 16, s.peakB);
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
