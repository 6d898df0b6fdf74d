// K3NSHProcess.cpp - K3NSHproc, the imager kernel without shuffler: a full
// 2x2 matrix, over flags and two raised-only peak meters.
//
//   L' = c0*L + c1*R      R' = c3*L + c2*R
//     (single-precision products, summed in double, rounded to single)
//   |L'| >= 1 sets the left over flag to 1.0, |R'| >= 1 the right (never cleared)
//   peak A := max(peak A, |q*L' + p*R'|), peak B := max(peak B, |p*L' - q*R'|)
//     with the meter projection p, q (single precision)
// The words are laid out as K3Kernel.h names them (K3NSH_*).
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
// Two vectors at a time, with the channels taken apart first (evenLanes,
// oddLanes): then L', R' and both meters are plain products and sums, with
// the plain loop's operands in its order, and need no lane swaps or sign
// flips; the frames sit in another order inside the vectors, which the
// overs and peaks do not mind, and framesOfA/B put them back for the store.
//
// The loop is pipelined by one step: while step n's matrix is formed, step
// n-1's overs, meters and stores are done, so that the processor always has
// independent work at hand instead of one long chain per step. A step is
// written after the next one is read, which the layouts that reach here
// allow (interleavedVectorSafe, planarVectorSafe).
//
// Separate float channels (a plug-in host's planar buffers) come apart
// already: one vector of each channel is a step, in frame order.
template <typename Sample>
struct NshInterleavedFrames {
    const Sample* in;
    Sample* out;
    void read(ptrdiff_t frame, Vec::F& l, Vec::F& r) const
    {
        const Vec::F x0 = loadInput(in + 2 * frame);
        const Vec::F x1 = loadInput(in + 2 * frame + Vec::kFloats);
        l = Vec::evenLanes(x0, x1);
        r = Vec::oddLanes(x0, x1);
    }
    void write(ptrdiff_t frame, Vec::F lo, Vec::F ro) const
    {
        Vec::store(out + 2 * frame, Vec::framesOfA(lo, ro));
        Vec::store(out + 2 * frame + Vec::kFloats, Vec::framesOfB(lo, ro));
    }
};

struct NshPlanarFrames {
    const float* inL;
    const float* inR;
    float* outL;
    float* outR;
    void read(ptrdiff_t frame, Vec::F& l, Vec::F& r) const
    {
        l = loadInput(inL + frame);
        r = loadInput(inR + frame);
    }
    void write(ptrdiff_t frame, Vec::F lo, Vec::F ro) const
    {
        Vec::store(outL + frame, lo);
        Vec::store(outR + frame, ro);
    }
};

template <typename Io>
struct NshStep {
    Io io;
    Vec::F c0, c1, c2, c3, kp, kq;
    Vec::F overL, overR, peakA, peakB;

    void matrix(ptrdiff_t frame, Vec::F& lo, Vec::F& ro) const
    {
        Vec::F l, r;
        io.read(frame, l, r);
        lo = Vec::add(Vec::mul(c0, l), Vec::mul(c1, r));
        ro = Vec::add(Vec::mul(c3, l), Vec::mul(c2, r));
    }

    void finish(ptrdiff_t frame, Vec::F lo, Vec::F ro)
    {
        overL = Vec::raiseAbs(lo, overL);
        overR = Vec::raiseAbs(ro, overR);
        raiseMetersOf(lo, ro, kp, kq, peakA, peakB);
        io.write(frame, lo, ro);
    }
};

// An output is an over when the largest |y| of its channel reaches 1.0 (a NaN
// never counts, just as it never compares >= 1.0).
template <typename Io>
ptrdiff_t nshVectors(const Io& io, ptrdiff_t frames, const NshCoefs& c, NshMeters& m)
{
    constexpr ptrdiff_t kStep = Vec::kFloats; // frames: two vectors
    const ptrdiff_t whole = frames - frames % kStep;
    if (whole == 0)
        return 0;
    NshStep<Io> step{io,
                     Vec::splat(c.c0),       Vec::splat(c.c1),       Vec::splat(c.c2),
                     Vec::splat(c.c3),       Vec::splat(c.p),        Vec::splat(c.q),
                     Vec::peakLanes(0.0f),   Vec::peakLanes(0.0f),   Vec::peakLanes(m.peakA),
                     Vec::peakLanes(m.peakB)};
    Vec::F lo, ro;
    step.matrix(0, lo, ro);
    for (ptrdiff_t n = kStep; n < whole; n += kStep) {
        Vec::F nextLo, nextRo;
        step.matrix(n, nextLo, nextRo);
        step.finish(n - kStep, lo, ro);
        lo = nextLo;
        ro = nextRo;
    }
    step.finish(whole - kStep, lo, ro);

    const Vec::F one = Vec::splat(1.0f);
    m.overL = m.overL || Vec::laneMask(Vec::atLeast(step.overL, one)) != 0;
    m.overR = m.overR || Vec::laneMask(Vec::atLeast(step.overR, one)) != 0;
    foldLanes(step.peakA, m.peakA);
    foldLanes(step.peakB, m.peakB);
    return whole;
}

template <typename Sample>
ptrdiff_t nshInterleaved(const Sample* in, Sample* out, ptrdiff_t frames, const NshCoefs& c, NshMeters& m)
{
    return nshVectors(NshInterleavedFrames<Sample>{in, out}, frames, c, m);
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

ptrdiff_t nshPlanarFloat(const StereoWalk<float>& w, ptrdiff_t frames, const NshCoefs& c, NshMeters& m)
{
    return nshVectors(NshPlanarFrames{w.inL, w.inR, w.outL, w.outR}, frames, c, m);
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
    ptrdiff_t nshPlanarFloat(const StereoWalk<float>& w, ptrdiff_t frames, const NshCoefs& c,           \
                             NshMeters& m);                                                             \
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

// Runs the widest fast path the library's choice allows over the whole
// vectors of the block, one interleaved buffer or (planar) separate float
// channels; answers the frames done and, in `ran`, the path.
template <typename Sample>
ptrdiff_t nshFast([[maybe_unused]] const StereoWalk<Sample>& w, [[maybe_unused]] ptrdiff_t frames,
                  [[maybe_unused]] const NshCoefs& c, [[maybe_unused]] NshMeters& m,
                  [[maybe_unused]] KernelPath& ran, [[maybe_unused]] bool planar) // unused in x87 builds
{
    [[maybe_unused]] const KernelPath path = kernelPath();
    if constexpr (sizeof(Sample) == sizeof(float)) {
#if defined(K3_KERNEL_HAVE_AVX512)
        if (path >= KernelPath::Avx512) {
            ran = KernelPath::Avx512;
            return planar ? avx512::nshPlanarFloat(w, frames, c, m)
                          : avx512::nshInterleavedFloat(w.inL, w.outL, frames, c, m);
        }
#endif
#if defined(K3_KERNEL_HAVE_AVX2)
        if (path >= KernelPath::Avx2) {
            ran = KernelPath::Avx2;
            return planar ? avx2::nshPlanarFloat(w, frames, c, m) : avx2::nshInterleavedFloat(w.inL, w.outL, frames, c, m);
        }
#endif
#if defined(K3_SIMD_ISA)
        if (path >= KernelPath::Sse2) {
            ran = KernelPath::Sse2;
            return planar ? sse2::nshPlanarFloat(w, frames, c, m) : sse2::nshInterleavedFloat(w.inL, w.outL, frames, c, m);
        }
#endif
    } else if (!planar) {
#if defined(K3_KERNEL_HAVE_AVX512)
        if (path >= KernelPath::Avx512) {
            ran = KernelPath::Avx512;
            return avx512::nshInterleavedS16(w.inL, w.outL, frames, c, m);
        }
#endif
#if defined(K3_KERNEL_HAVE_AVX2)
        if (path >= KernelPath::Avx2) {
            ran = KernelPath::Avx2;
            return avx2::nshInterleavedS16(w.inL, w.outL, frames, c, m);
        }
#endif
#if defined(K3_SIMD_ISA)
        if (path >= KernelPath::Sse2) {
            ran = KernelPath::Sse2;
            return sse2::nshInterleavedS16(w.inL, w.outL, frames, c, m);
        }
#endif
    }
    return 0;
}

template <typename Sample>
void nshRun(const ZerlaSoundBuf* in, const ZerlaSoundBuf* out, ptrdiff_t frames, const NshCoefs& c,
            void* states)
{
    NshMeters m{false, false, wordAsFloat(states, K3NSH_STATE_PEAK), wordAsFloat(states, K3NSH_STATE_PEAK + 1)};
    StereoWalk<Sample> w = makeWalk<Sample>(in, out);
    KernelPath ran = KernelPath::Scalar;
    const bool interleaved = interleavedVectorSafe(w, frames);
    if (interleaved || (sizeof(Sample) == sizeof(float) && planarVectorSafe(w, frames))) {
        const ptrdiff_t done = nshFast(w, frames, c, m, ran, !interleaved);
        advance(w, done);
        frames -= done;
    }
    nshFrames(w, frames, c, m);
    noteLoopRan(KernelId::Nsh, ran);
    if (m.overL)
        setWord(states, K3NSH_STATE_OVER, 1.0f);
    if (m.overR)
        setWord(states, K3NSH_STATE_OVER + 1, 1.0f);
    setWord(states, K3NSH_STATE_PEAK, m.peakA);
    setWord(states, K3NSH_STATE_PEAK + 1, m.peakB);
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
    const NshCoefs c{wordAsFloat(coefs, K3NSH_COEF_MATRIX),     wordAsFloat(coefs, K3NSH_COEF_MATRIX + 1),
                     wordAsFloat(coefs, K3NSH_COEF_MATRIX + 2), wordAsFloat(coefs, K3NSH_COEF_MATRIX + 3),
                     wordAsFloat(coefs, K3NSH_COEF_PROJECTION), wordAsFloat(coefs, K3NSH_COEF_PROJECTION + 1)};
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
