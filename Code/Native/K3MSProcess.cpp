// K3MSProcess.cpp - K3MSproc, the M/S matrix kernel: a memoryless 2x2 matrix
// with three coefficients, all in single precision.
//
//   L' = c0*L + c1*R
//   R' = c1*L - c2*R
//
// The state block's one word is neither read nor written; the coefficients
// are K3Kernel.h's K3MS_* words.
#include "K3FpEnvGuard.h"
#include "K3Kernel.h"
#include "K3KernelExport.h"
#include "K3KernelPath.h"
#include "K3Samples.h"
#include "K3Simd.h"

namespace k3 {
// Passed between the module's builds for different instruction sets, so it
// has a name every build agrees on.
struct MsCoefs {
    float c0, c1, c2;
};

#if defined(K3_SIMD_ISA)
namespace K3_SIMD_ISA {
namespace {
// A vector holds whole frames: P = [c0*L, c2*R], Q = [c1*R, c1*L]; the even
// lane takes Q + P = c0*L + c1*R, the odd lane Q - P = c1*L - c2*R. (A real
// subtraction rather than adding -P, so that even a NaN keeps its sign.)
template <typename Sample>
ptrdiff_t msInterleaved(const Sample* in, Sample* out, ptrdiff_t frames, const MsCoefs& c)
{
    constexpr ptrdiff_t kFrames = Vec::kFloats / 2;
    const Vec::F kx = Vec::pairs(c.c0, c.c2);
    const Vec::F ks = Vec::splat(c.c1);
    const ptrdiff_t whole = frames - frames % (2 * kFrames);
    for (ptrdiff_t n = 0; n < whole; n += 2 * kFrames) {
        // Two vectors per step: both are read before either is written, which
        // the in-place and trailing layouts allow (see interleavedVectorSafe).
        const Vec::F x0 = loadInput(in + 2 * n);
        const Vec::F x1 = loadInput(in + 2 * n + Vec::kFloats);
        const Vec::F p0 = Vec::mul(x0, kx), q0 = Vec::mul(Vec::swapPairs(x0), ks);
        const Vec::F p1 = Vec::mul(x1, kx), q1 = Vec::mul(Vec::swapPairs(x1), ks);
        const Vec::F y0 = Vec::blendOdd(Vec::add(q0, p0), Vec::sub(q0, p0));
        const Vec::F y1 = Vec::blendOdd(Vec::add(q1, p1), Vec::sub(q1, p1));
        Vec::store(out + 2 * n, y0);
        Vec::store(out + 2 * n + Vec::kFloats, y1);
    }
    return whole;
}

// The same arithmetic over separate float channels (a plug-in host's planar
// buffers): one vector of each channel at a time, operands in the order the
// interleaved lanes have them.
ptrdiff_t msPlanar(const StereoWalk<float>& w, ptrdiff_t frames, const MsCoefs& c)
{
    const Vec::F k0 = Vec::splat(c.c0), k1 = Vec::splat(c.c1), k2 = Vec::splat(c.c2);
    const ptrdiff_t whole = frames - frames % (2 * Vec::kFloats);
    for (ptrdiff_t n = 0; n < whole; n += 2 * Vec::kFloats) {
        // Two vectors of each channel per step, all read before any is written.
        const Vec::F l0 = loadInput(w.inL + n), l1 = loadInput(w.inL + n + Vec::kFloats);
        const Vec::F r0 = loadInput(w.inR + n), r1 = loadInput(w.inR + n + Vec::kFloats);
        const Vec::F lo0 = Vec::add(Vec::mul(r0, k1), Vec::mul(l0, k0));
        const Vec::F lo1 = Vec::add(Vec::mul(r1, k1), Vec::mul(l1, k0));
        const Vec::F ro0 = Vec::sub(Vec::mul(l0, k1), Vec::mul(r0, k2));
        const Vec::F ro1 = Vec::sub(Vec::mul(l1, k1), Vec::mul(r1, k2));
        Vec::store(w.outL + n, lo0);
        Vec::store(w.outL + n + Vec::kFloats, lo1);
        Vec::store(w.outR + n, ro0);
        Vec::store(w.outR + n + Vec::kFloats, ro1);
    }
    return whole;
}
} // namespace

ptrdiff_t msPlanarFloat(const StereoWalk<float>& w, ptrdiff_t frames, const MsCoefs& c)
{
    return msPlanar(w, frames, c);
}

ptrdiff_t msInterleavedFloat(const float* in, float* out, ptrdiff_t frames, const MsCoefs& c)
{
    return msInterleaved(in, out, frames, c);
}

ptrdiff_t msInterleavedS16(const int16_t* in, int16_t* out, ptrdiff_t frames, const MsCoefs& c)
{
    return msInterleaved(in, out, frames, c);
}
} // namespace K3_SIMD_ISA
#endif

#if K3_KERNEL_BASELINE
#define K3_DECLARE_MS_PATH(isa)                                                                      \
    namespace isa {                                                                                  \
    ptrdiff_t msInterleavedFloat(const float* in, float* out, ptrdiff_t frames, const MsCoefs& c);   \
    ptrdiff_t msInterleavedS16(const int16_t* in, int16_t* out, ptrdiff_t frames, const MsCoefs& c); \
    ptrdiff_t msPlanarFloat(const StereoWalk<float>& w, ptrdiff_t frames, const MsCoefs& c);           \
    }
#if defined(K3_KERNEL_HAVE_AVX2)
K3_DECLARE_MS_PATH(avx2)
#endif
#if defined(K3_KERNEL_HAVE_AVX512)
K3_DECLARE_MS_PATH(avx512)
#endif

namespace {

K3_DECLARE_DAZ_CHECKER

// The frame-by-frame loop: the reference every fast path matches bit for bit,
// and the tail after a fast path's whole vectors.
template <typename Sample>
void msFrames(StereoWalk<Sample>& w, ptrdiff_t frames, const MsCoefs& c)
{
    for (ptrdiff_t n = 0; n < frames; ++n) {
        const float l = readSample(w.inL);
        const float r = readSample(w.inR);
        writeSample(w.outL, c.c0 * l + c.c1 * r);
        writeSample(w.outR, c.c1 * l - c.c2 * r);
        advance(w, 1);
    }
}

// Runs the widest fast path the library's choice allows over the whole
// vectors of the block, one interleaved buffer or (planar) separate float
// channels; answers the frames done and, in `ran`, the path.
template <typename Sample>
ptrdiff_t msFast([[maybe_unused]] const StereoWalk<Sample>& w, [[maybe_unused]] ptrdiff_t frames,
                 [[maybe_unused]] const MsCoefs& c, [[maybe_unused]] KernelPath& ran,
                 [[maybe_unused]] bool planar) // unused in x87 builds
{
    [[maybe_unused]] const KernelPath path = kernelPath();
    if constexpr (sizeof(Sample) == sizeof(float)) {
#if defined(K3_KERNEL_HAVE_AVX512)
        if (path >= KernelPath::Avx512) {
            ran = KernelPath::Avx512;
            return planar ? avx512::msPlanarFloat(w, frames, c) : avx512::msInterleavedFloat(w.inL, w.outL, frames, c);
        }
#endif
#if defined(K3_KERNEL_HAVE_AVX2)
        if (path >= KernelPath::Avx2) {
            ran = KernelPath::Avx2;
            return planar ? avx2::msPlanarFloat(w, frames, c) : avx2::msInterleavedFloat(w.inL, w.outL, frames, c);
        }
#endif
#if defined(K3_SIMD_ISA)
        if (path >= KernelPath::Sse2) {
            ran = KernelPath::Sse2;
            return planar ? sse2::msPlanarFloat(w, frames, c) : sse2::msInterleavedFloat(w.inL, w.outL, frames, c);
        }
#endif
    } else if (!planar) {
#if defined(K3_KERNEL_HAVE_AVX512)
        if (path >= KernelPath::Avx512) {
            ran = KernelPath::Avx512;
            return avx512::msInterleavedS16(w.inL, w.outL, frames, c);
        }
#endif
#if defined(K3_KERNEL_HAVE_AVX2)
        if (path >= KernelPath::Avx2) {
            ran = KernelPath::Avx2;
            return avx2::msInterleavedS16(w.inL, w.outL, frames, c);
        }
#endif
#if defined(K3_SIMD_ISA)
        if (path >= KernelPath::Sse2) {
            ran = KernelPath::Sse2;
            return sse2::msInterleavedS16(w.inL, w.outL, frames, c);
        }
#endif
    }
    return 0;
}

template <typename Sample>
void msRun(const ZerlaSoundBuf* in, const ZerlaSoundBuf* out, ptrdiff_t frames, const MsCoefs& c)
{
    StereoWalk<Sample> w = makeWalk<Sample>(in, out);
    KernelPath ran = KernelPath::Scalar;
    const bool interleaved = interleavedVectorSafe(w, frames);
    if (interleaved || (sizeof(Sample) == sizeof(float) && planarVectorSafe(w, frames))) {
        const ptrdiff_t done = msFast(w, frames, c, ran, !interleaved);
        advance(w, done);
        frames -= done;
    }
    msFrames(w, frames, c);
    noteLoopRan(KernelId::Ms, ran);
}

} // namespace
#endif // K3_KERNEL_BASELINE
} // namespace k3

#if K3_KERNEL_BASELINE
// [streaming thread, or a direct-process host thread; caller holds the shell's
// lock] Processes one block; see K3ProcessFunc for the arguments and the
// contract. Owns nothing; returns nothing.
extern "C" K3_KERNEL_EXPORT void K3MSproc(const ZerlaSoundBuf* in, int32_t inChannels, int32_t frames,
                                          const ZerlaSoundBuf* out, int32_t /*outChannels*/,
                                          int32_t* /*produced*/, const void* coefs, void* /*states*/,
                                          ExternStruct* /*ext*/, intptr_t /*extra*/)
{
    using namespace k3;
    FpEnvGuard env(K3_DAZ_SUPPORTED);
    // With no frames to process nothing is dereferenced, so a host may pass
    // empty blocks with null records.
    if (inChannels == 1 || frames <= 0)
        return;
    const MsCoefs c{wordAsFloat(coefs, K3MS_COEF_MATRIX), wordAsFloat(coefs, K3MS_COEF_MATRIX + 1),
                    wordAsFloat(coefs, K3MS_COEF_MATRIX + 2)};
    switch (in[0].format) {
    case K3_FORMAT_INT16:
        msRun<int16_t>(in, out, frames, c);
        break;
    case K3_FORMAT_FLOAT32:
        msRun<float>(in, out, frames, c);
        break;
    default:
        break;
    }
}
#endif
