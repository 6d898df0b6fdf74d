// K3NSHProcess.cpp - K3NSHproc, the imager kernel without shuffler: a full
// 2x2 matrix, over flags and two raised-only peak meters.
//
//   L' = c0*L + c1*R      R' = c3*L + c2*R
//     (single-precision products, summed in double, rounded to single)
//   |L'| >= 1 sets state 0 to 1.0, |R'| >= 1 sets state 1 (never cleared)
//   state 2 := max(state 2, |q*L' + p*R'|), state 3 := max(state 3, |p*L' - q*R'|)
//     with p = c4, q = c5 (single precision)
#include "K3FpEnvGuard.h"
#include "K3Kernel.h"
#include "K3KernelExport.h"
#include "K3KernelPath.h"
#include "K3Samples.h"
#include "K3Simd.h"

namespace k3 {
// Passed between the module's builds for different instruction sets.
struct NshCoefs {
    float c0, c1, c2, c3, p, q;
};

struct NshMeters {
    bool overL, overR;
    float peakA, peakB;
};

#if defined(K3_SIMD_ISA)
namespace K3_SIMD_ISA {
namespace {
// The sum of two single-precision products, formed in double and rounded to
// single, is exactly their single-precision sum: double has more than twice
// single's precision (53 >= 2*24 + 2), so rounding first to double and then
// to single gives the correctly rounded single result in every rounding
// mode, and double neither overflows nor underflows where single would
// not. So the vector path adds in single and stays bit-identical to the
// plain loop, which keeps the literal double sum.
//
// Per vector: P1 = [c0*L, c2*R] and P2 = [c1*R, c3*L] give [L', R']; for the
// meters Q = [p*R', p*L'] and P = [q*L', q*R'] give [Q + P, Q + (-P)] =
// [q*L' + p*R', p*L' - q*R'] (a NaN's sign is lost in abs, so adding -P is
// as good as subtracting). An output is an over when the largest |y| of its
// lane reaches 1.0.
template <typename Sample>
struct NshStep {
    Vec::F k1, k2, kp, kq;

    Vec::F operator()(const Sample* in, Vec::F& largest, Vec::F& peak) const
    {
        const Vec::F x = loadInput(in);
        const Vec::F y = Vec::add(Vec::mul(x, k1), Vec::mul(Vec::swapPairs(x), k2));
        largest = Vec::max(Vec::abs(y), largest);
        const Vec::F meter = Vec::abs(Vec::add(Vec::mul(Vec::swapPairs(y), kp), Vec::negateOdd(Vec::mul(y, kq))));
        peak = Vec::max(meter, peak);
        return y;
    }
};

template <typename Sample>
ptrdiff_t nshInterleaved(const Sample* in, Sample* out, ptrdiff_t frames, const NshCoefs& c, NshMeters& m)
{
    constexpr ptrdiff_t kFrames = Vec::kFloats / 2;
    const NshStep<Sample> step{Vec::pairs(c.c0, c.c2), Vec::pairs(c.c1, c.c3), Vec::splat(c.p), Vec::splat(c.q)};
    // Two vectors per step with their own running maxima, so that the maxima's
    // dependency chains do not limit the loop; both start from the held peaks.
    Vec::F largest0 = Vec::zero(), largest1 = Vec::zero();
    Vec::F peak0 = Vec::pairs(m.peakA, m.peakB), peak1 = peak0;
    const ptrdiff_t whole = frames - frames % (2 * kFrames);
    for (ptrdiff_t n = 0; n < whole; n += 2 * kFrames) {
        const Vec::F y0 = step(in + 2 * n, largest0, peak0);
        const Vec::F y1 = step(in + 2 * n + Vec::kFloats, largest1, peak1);
        Vec::store(out + 2 * n, y0);
        Vec::store(out + 2 * n + Vec::kFloats, y1);
    }
    const int overLanes = Vec::laneMask(Vec::atLeast(Vec::max(largest0, largest1), Vec::splat(1.0f)));
    m.overL = m.overL || anyEvenLane(overLanes);
    m.overR = m.overR || anyOddLane(overLanes);
    foldPeaks(peak0, m.peakA, m.peakB);
    foldPeaks(peak1, m.peakA, m.peakB);
    return whole;
}
} // namespace

ptrdiff_t nshInterleavedFloat(const float* in, float* out, ptrdiff_t frames, const NshCoefs& c, NshMeters& m)
{
    return nshInterleaved(in, out, frames, c, m);
}

ptrdiff_t nshInterleavedS16(const int16_t* in, int16_t* out, ptrdiff_t frames, const NshCoefs& c, NshMeters& m)
{
    return nshInterleaved(in, out, frames, c, m);
}
} // namespace K3_SIMD_ISA
#endif

#if K3_KERNEL_BASELINE
#define K3_DECLARE_NSH_PATH(isa)                                                                        \
    namespace isa {                                                                                     \
    ptrdiff_t nshInterleavedFloat(const float* in, float* out, ptrdiff_t frames, const NshCoefs& c,     \
                                  NshMeters& m);                                                        \
    ptrdiff_t nshInterleavedS16(const int16_t* in, int16_t* out, ptrdiff_t frames, const NshCoefs& c,   \
                                NshMeters& m);                                                          \
    }
#if defined(K3_KERNEL_HAVE_AVX2)
K3_DECLARE_NSH_PATH(avx2)
#endif
#if defined(K3_KERNEL_HAVE_AVX512)
K3_DECLARE_NSH_PATH(avx512)
#endif

namespace {

K3_DECLARE_DAZ_CHECKER

// The frame-by-frame loop: the reference every fast path matches bit for bit,
// and the tail after a fast path's whole vectors.
template <typename Sample>
void nshFrames(StereoWalk<Sample>& w, ptrdiff_t frames, const NshCoefs& c, NshMeters& m)
{
    for (ptrdiff_t n = 0; n < frames; ++n) {
        const float l = readSample(w.inL);
        const float r = readSample(w.inR);
        const float lo = static_cast<float>(static_cast<double>(c.c0 * l) + static_cast<double>(c.c1 * r));
        const float ro = static_cast<float>(static_cast<double>(c.c3 * l) + static_cast<double>(c.c2 * r));
        if (absf(lo) >= 1.0f)
            m.overL = true;
        if (absf(ro) >= 1.0f)
            m.overR = true;
        m.peakA = raisePeak(absf(c.q * lo + c.p * ro), m.peakA);
        m.peakB = raisePeak(absf(c.p * lo - c.q * ro), m.peakB);
        writeSample(w.outL, lo);
        writeSample(w.outR, ro);
        advance(w, 1);
    }
}

template <typename Sample>
ptrdiff_t nshFast([[maybe_unused]] const StereoWalk<Sample>& w, [[maybe_unused]] ptrdiff_t frames,
                  [[maybe_unused]] const NshCoefs& c, [[maybe_unused]] NshMeters& m) // unused in x87 builds
{
    [[maybe_unused]] const KernelPath path = kernelPath();
    if constexpr (sizeof(Sample) == sizeof(float)) {
#if defined(K3_KERNEL_HAVE_AVX512)
        if (path >= KernelPath::Avx512)
            return avx512::nshInterleavedFloat(w.inL, w.outL, frames, c, m);
#endif
#if defined(K3_KERNEL_HAVE_AVX2)
        if (path >= KernelPath::Avx2)
            return avx2::nshInterleavedFloat(w.inL, w.outL, frames, c, m);
#endif
#if defined(K3_SIMD_ISA)
        if (path >= KernelPath::Sse2)
            return sse2::nshInterleavedFloat(w.inL, w.outL, frames, c, m);
#endif
    } else {
#if defined(K3_KERNEL_HAVE_AVX512)
        if (path >= KernelPath::Avx512)
            return avx512::nshInterleavedS16(w.inL, w.outL, frames, c, m);
#endif
#if defined(K3_KERNEL_HAVE_AVX2)
        if (path >= KernelPath::Avx2)
            return avx2::nshInterleavedS16(w.inL, w.outL, frames, c, m);
#endif
#if defined(K3_SIMD_ISA)
        if (path >= KernelPath::Sse2)
            return sse2::nshInterleavedS16(w.inL, w.outL, frames, c, m);
#endif
    }
    return 0;
}

template <typename Sample>
void nshRun(const ZerlaSoundBuf* in, const ZerlaSoundBuf* out, ptrdiff_t frames, const NshCoefs& c,
            void* states)
{
    NshMeters m{false, false, wordAsFloat(states, 2), wordAsFloat(states, 3)};
    StereoWalk<Sample> w = makeWalk<Sample>(in, out);
    if (interleavedVectorSafe(w, frames)) {
        const ptrdiff_t done = nshFast(w, frames, c, m);
        advance(w, done);
        frames -= done;
    }
    nshFrames(w, frames, c, m);
    if (m.overL)
        setWord(states, 0, 1.0f);
    if (m.overR)
        setWord(states, 1, 1.0f);
    setWord(states, 2, m.peakA);
    setWord(states, 3, m.peakB);
}

} // namespace
#endif // K3_KERNEL_BASELINE
} // namespace k3

#if K3_KERNEL_BASELINE
// [streaming thread, or a direct-process host thread; caller holds the shell's
// lock] Processes one block; see K3ProcessFunc for the arguments and the
// contract. Owns nothing; returns nothing (overs and peaks go to the state block).
extern "C" K3_KERNEL_EXPORT void K3NSHproc(const ZerlaSoundBuf* in, int32_t inChannels, int32_t frames,
                                           const ZerlaSoundBuf* out, int32_t /*outChannels*/,
                                           int32_t* /*produced*/, const void* coefs, void* states,
                                           ExternStruct* /*ext*/, intptr_t /*extra*/)
{
    using namespace k3;
    FpEnvGuard env(K3_DAZ_SUPPORTED);
    // With no frames to process nothing is dereferenced.
    if (inChannels == 1 || frames <= 0)
        return;
    const NshCoefs c{wordAsFloat(coefs, 0), wordAsFloat(coefs, 1), wordAsFloat(coefs, 2),
                     wordAsFloat(coefs, 3), wordAsFloat(coefs, 4), wordAsFloat(coefs, 5)};
    switch (in[0].format) {
    case K3_FORMAT_INT16:
        nshRun<int16_t>(in, out, frames, c, states);
        break;
    case K3_FORMAT_FLOAT32:
        nshRun<float>(in, out, frames, c, states);
        break;
    default:
        break;
    }
}
#endif
