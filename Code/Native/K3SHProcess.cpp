// K3SHProcess.cpp - K3SHproc, the shuffler kernel: a matrix into two paths A
// and B, a first-order shelf on each, a sum/difference back to two channels
// with a gain of 8, over flags and two raised-only peak meters.
//
//   A  = M0*L + M1*R             B  = M2*R + M3*L
//   YA = Ab0*A + Ab1*A[n-1] - Aa1*YA[n-1]
//   YB = Bb0*B + Bb1*B[n-1] - Ba1*YB[n-1]
//   L' = 8*(YA + YB)             R' = 8*(YA - YB)
//   meters |q*L' + p*R'| and |p*L' - q*R'|
//
// Products of two single-precision words are single; A and B are their sums
// in double; Ab0*A is a double product; each shelf sums in double; the
// histories are rounded to single when stored, and L', R' when formed. The
// words are laid out as K3Kernel.h names them (K3SH_*); the state word after
// each shelf's history pair belongs to the layout but is never touched.
//
// The shelves make every frame depend on the one before, so no path runs
// frames side by side. What the fast paths do instead is run both shelves as
// one two-lane vector and keep the matrix, output, overs and meters off that
// chain, so that they hide behind its latency (see shPipelined).
//
// The AVX-512 build of this module holds no fast path: the recurrence sets
// the pace here, and while 512-bit instructions are in flight the processor
// gives the recurrence fewer execution ports (and may lower its clock), so
// the 256-bit path runs faster on those processors too.
#include "K3FpEnvGuard.h"
#include "K3Kernel.h"
#include "K3KernelExport.h"
#include "K3KernelPath.h"
#include "K3Samples.h"

#include "K3Simd.h"

#include <type_traits>

namespace k3 {
// Passed between the module's builds for different instruction sets. The
// whole block, indexed by its layout's names (kM0, kAb0, ...).
struct ShCoefs {
    float c[K3SH_COEFS];
};

// The meter projection's words (unused in the AVX-512 build, which holds no
// fast path).
[[maybe_unused]] constexpr int kP = K3SH_COEF_PROJECTION;
[[maybe_unused]] constexpr int kQ = K3SH_COEF_PROJECTION + 1;

struct ShState {
    float a1, ya1, b1, yb1; // shelf histories: A[n-1], YA[n-1], B[n-1], YB[n-1]
    bool overL, overR;
    float peakA, peakB;
};

#if defined(K3_SIMD_ISA) && !(defined(K3_KERNEL_ISA) && K3_KERNEL_ISA == 3)
namespace K3_SIMD_ISA {
namespace {
// Both shelves in one vector: lane 0 is path A, lane 1 path B. The recurrence
// chain per frame is four instructions (round YA,YB to single, multiply by
// Aa1,Ba1, widen, subtract); everything else in the frame depends on it only
// through its result and overlaps with the next frames' chains.
//
// Lane by lane this is the plain loop's arithmetic: products and sums in the
// same precision, and a*b as b*a. Only the meters form x - y as x + (-y)
// (identical in IEEE arithmetic, and the sign of a NaN is lost in abs()).
// Reading and writing one frame: any two records, or (Interleaved) one
// stereo buffer whose right sample follows the left, read and written as a pair.
template <typename Sample, bool Interleaved>
struct FrameIo;

template <bool Interleaved>
struct FrameIo<float, Interleaved> {
    static __m128 read(const float* l, const float* r)
    {
        __m128 x;
        if constexpr (Interleaved)
            x = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i_u*>(l))); // 4-byte aligned pair
        else
            x = _mm_unpacklo_ps(_mm_load_ss(l), _mm_load_ss(r));
        if constexpr (kInputOffset)
            x = _mm_add_ps(x, _mm_set1_ps(kDenormalOffset));
        return x;
    }
    static void write(float* l, float* r, __m128 y)
    {
        if constexpr (Interleaved) {
            _mm_storel_epi64(reinterpret_cast<__m128i_u*>(l), _mm_castps_si128(y));
        } else {
            _mm_store_ss(l, y);
            _mm_store_ss(r, _mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
        }
    }
};

template <bool Interleaved>
struct FrameIo<int16_t, Interleaved> {
    static __m128 read(const int16_t* l, const int16_t* r)
    {
        const __m128d x = _mm_cvtepi32_pd(_mm_setr_epi32(*l, *r, 0, 0));
        return _mm_cvtpd_ps(_mm_mul_pd(x, _mm_set1_pd(kS16ToUnit)));
    }
    static void write(int16_t* l, int16_t* r, __m128 y)
    {
        const __m128i q = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(y), _mm_set1_pd(kUnitToS16)));
        *l = static_cast<int16_t>(_mm_cvtsi128_si32(q));
        *r = static_cast<int16_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(q, _MM_SHUFFLE(1, 1, 1, 1))));
    }
};

template <typename Sample, bool Interleaved>
void shFramesSse2(StereoWalk<Sample>& w, ptrdiff_t frames, const ShCoefs& k, ShState& s)
{
    using Io = FrameIo<Sample, Interleaved>;
    const float* c = k.c;
    const __m128 k1 = _mm_setr_ps(c[kM0], c[kM2], 0.0f, 0.0f);     // [M0*L, M2*R]
    const __m128 k2 = _mm_setr_ps(c[kM1], c[kM3], 0.0f, 0.0f);     // [M1*R, M3*L]
    const __m128d kIn = _mm_setr_pd(c[kAb0], c[kBb0]);             // double products with A, B
    const __m128 kPrev = _mm_setr_ps(c[kAb1], c[kBb1], 0.0f, 0.0f); // with A[n-1], B[n-1]
    const __m128 kBack = _mm_setr_ps(c[kAa1], c[kBa1], 0.0f, 0.0f); // with YA[n-1], YB[n-1]
    const __m128d eight = _mm_set1_pd(8.0);
    const __m128 kp = _mm_set1_ps(c[kP]);
    const __m128 kq = _mm_set1_ps(c[kQ]);
    const __m128 negateOdd = _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f);
    const __m128 signBits = _mm_set1_ps(-0.0f);

    __m128 prevIn = _mm_setr_ps(s.a1, s.b1, 0.0f, 0.0f);
    __m128 prevOut = _mm_setr_ps(s.ya1, s.yb1, 0.0f, 0.0f);
    __m128 largest = _mm_setzero_ps();
    __m128 peak = _mm_setr_ps(s.peakA, s.peakB, 0.0f, 0.0f);

    for (ptrdiff_t n = 0; n < frames; ++n) {
        const __m128 x = Io::read(w.inL, w.inR);
        const __m128 xs = _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 2, 0, 1));
        const __m128d ab = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(x, k1)), _mm_cvtps_pd(_mm_mul_ps(xs, k2)));
        const __m128d ff = _mm_add_pd(_mm_mul_pd(kIn, ab), _mm_cvtps_pd(_mm_mul_ps(kPrev, prevIn)));
        const __m128d y = _mm_sub_pd(ff, _mm_cvtps_pd(_mm_mul_ps(kBack, prevOut)));
        prevIn = _mm_cvtpd_ps(ab);
        prevOut = _mm_cvtpd_ps(y);

        // [YA + YB, YA - YB] * 8, rounded to single: [L', R'].
        const __m128d ya = _mm_unpacklo_pd(y, y), yb = _mm_unpackhi_pd(y, y);
        const __m128d sums = _mm_unpacklo_pd(_mm_add_pd(ya, yb), _mm_sub_pd(ya, yb));
        const __m128 o = _mm_cvtpd_ps(_mm_mul_pd(sums, eight));
        largest = _mm_max_ps(_mm_andnot_ps(signBits, o), largest);
        const __m128 os = _mm_shuffle_ps(o, o, _MM_SHUFFLE(3, 2, 0, 1));
        const __m128 meter = _mm_add_ps(_mm_mul_ps(os, kp), _mm_xor_ps(_mm_mul_ps(o, kq), negateOdd));
        peak = _mm_max_ps(_mm_andnot_ps(signBits, meter), peak);
        Io::write(w.outL, w.outR, o);
        advance(w, 1);
    }

    alignas(16) float v[4];
    _mm_store_ps(v, prevIn);
    s.a1 = v[0];
    s.b1 = v[1];
    _mm_store_ps(v, prevOut);
    s.ya1 = v[0];
    s.yb1 = v[1];
    _mm_store_ps(v, peak);
    s.peakA = v[0];
    s.peakB = v[1];
    // An output is an over when the largest |y| of its lane reaches 1.0 (a
    // NaN never becomes the largest, just as it never compares >= 1.0).
    const int overLanes = _mm_movemask_ps(_mm_cmpge_ps(largest, _mm_set1_ps(1.0f)));
    s.overL = s.overL || (overLanes & 1) != 0;
    s.overR = s.overR || (overLanes & 2) != 0;
}

// The pipelined path, for one interleaved stereo buffer in and one out, or
// two separate float channels in and two out, where a run of frames may be
// read before it is written (interleavedVectorSafe, planarVectorSafe).
//
// Only YA[n-1] and YB[n-1] feed back. Everything before them in the frame
// depends on the inputs alone, everything after them on the shelves' outputs
// alone. So frames go in groups of kShGroup, each in three steps:
//   feed-forward  vectors over frames   ff = [Ab0*A + Ab1*A[n-1], Bb0*B + Bb1*B[n-1]]
//   recurrence    frame after frame     Y  = ff - [Aa1*YA[n-1], Ba1*YB[n-1]]
//   outputs       vectors over frames   L', R', overs, meters, stores
// and one pass of the loop runs group g's recurrence beside group g+1's
// feed-forward and group g-1's outputs. The recurrence comes first in the
// pass: the processor issues the oldest ready instruction first, so the chain
// then wins every contest for an execution port and the vector work fills
// the gaps (feed-forward first, or outputs two groups back, measured slower
// on short blocks). Those two reach the recurrence only through small arrays
// on the stack, so the processor runs them in the recurrence's shadow, and
// the recurrence is left with four instructions a frame: round Y to single,
// multiply by [Aa1, Ba1], widen, subtract.
//
// The rounding is the plain loop's: A and B are sums in double of single
// products, kept in the histories rounded to single; Ab1*A[n-1] is a single
// product of that rounded value; Ab0*A a double product; ff - Aa1*YA[n-1]
// the same double sum in the same order.
constexpr ptrdiff_t kShGroup = 8;
constexpr ptrdiff_t kShLag = 1; // groups between a recurrence and its outputs
constexpr int kShVectors = static_cast<int>(2 * kShGroup) / Vec::kFloats;

struct ShVectors {
    Vec::F k1, k2, kPrev, kp, kq;
    Vec::D kIn, eight;
};

// Where the pipelined path reads and writes its vectors of whole frames
// ([L, R] pairs, kVecFrames of them): one interleaved buffer in and one out,
// or (planar) two separate channels in and two out, as plug-in hosts hand
// them. Frames are counted from the start of the block.
constexpr ptrdiff_t kVecFrames = Vec::kFloats / 2;

template <typename Sample>
struct InterleavedFrames {
    const Sample* in;
    Sample* out;
    Vec::F read(ptrdiff_t frame) const { return loadInput(in + 2 * frame); }
    void write(ptrdiff_t frame, Vec::F y) const { Vec::store(out + 2 * frame, y); }
};

struct PlanarFrames {
    const float* inL;
    const float* inR;
    float* outL;
    float* outR;
    Vec::F read(ptrdiff_t frame) const { return loadInputChannels(inL + frame, inR + frame); }
    void write(ptrdiff_t frame, Vec::F y) const { Vec::storeChannels(outL + frame, outR + frame, y); }
};

// ff of one group, the one starting at `first`: two doubles a frame, [path A,
// path B]. `lastAB` holds the previous frame's A and B (rounded to single) in
// its last two lanes.
template <typename Io>
inline void shFeedForward(const Io& io, ptrdiff_t first, double* ff, const ShVectors& k, Vec::F& lastAB)
{
    for (int v = 0; v < kShVectors; ++v) {
        const Vec::F x = io.read(first + v * kVecFrames);
        const Vec::F p1 = Vec::mul(x, k.k1);                 // [M0*L, M2*R]
        const Vec::F p2 = Vec::mul(Vec::swapPairs(x), k.k2); // [M1*R, M3*L]
        const Vec::D abLo = Vec::addD(Vec::widenLo(p1), Vec::widenLo(p2));
        const Vec::D abHi = Vec::addD(Vec::widenHi(p1), Vec::widenHi(p2));
        const Vec::F ab = Vec::narrow(abLo, abHi);
        const Vec::F prev = Vec::mul(Vec::previousFrames(ab, lastAB), k.kPrev);
        lastAB = ab;
        double* at = ff + v * Vec::kFloats;
        Vec::storeD(at, Vec::addD(Vec::mulD(k.kIn, abLo), Vec::widenLo(prev)));
        Vec::storeD(at + Vec::kFloats / 2, Vec::addD(Vec::mulD(k.kIn, abHi), Vec::widenHi(prev)));
    }
}

// The chain itself, both shelves in one vector: lane 0 path A, lane 1 path B.
inline __m128 shRecurrence(const double* ff, double* y, __m128 lastY, __m128 kBack)
{
    for (ptrdiff_t i = 0; i < kShGroup; ++i) {
        const __m128d v = _mm_sub_pd(_mm_loadu_pd(ff + 2 * i), _mm_cvtps_pd(_mm_mul_ps(kBack, lastY)));
        _mm_storeu_pd(y + 2 * i, v);
        lastY = _mm_cvtpd_ps(v);
    }
    return lastY;
}

// 8*[YA + YB, YA - YB] per frame from [YA, YB].
inline Vec::D shSumDiff(Vec::D y, Vec::D eight)
{
    const Vec::D swapped = Vec::swapPairsD(y);
    return Vec::mulD(Vec::blendOddD(Vec::addD(y, swapped), Vec::subD(swapped, y)), eight);
}

template <typename Io>
inline void shOutputs(const double* y, const Io& io, ptrdiff_t first, const ShVectors& k, Vec::F& largest,
                      Vec::F& peakA, Vec::F& peakB)
{
    static_assert(kShVectors % 2 == 0, "the meters take vectors in pairs");
    for (int v = 0; v < kShVectors; v += 2) {
        Vec::F o[2];
        for (int i = 0; i < 2; ++i) {
            const double* at = y + (v + i) * Vec::kFloats;
            o[i] = Vec::narrow(shSumDiff(Vec::loadD(at), k.eight), shSumDiff(Vec::loadD(at + Vec::kFloats / 2), k.eight));
            largest = Vec::raiseAbs(o[i], largest);
            io.write(first + (v + i) * kVecFrames, o[i]);
        }
        raiseMeters(o[0], o[1], k.kp, k.kq, peakA, peakB);
    }
}

// Takes the whole groups of the block and returns how many frames that was.
template <typename Io>
ptrdiff_t shPipelined(const Io& io, ptrdiff_t frames, const ShCoefs& coefs, ShState& s)
{
    const ptrdiff_t groups = frames / kShGroup;
    if (groups == 0)
        return 0;
    const float* c = coefs.c;
    const ShVectors k{Vec::pairs(c[kM0], c[kM2]), Vec::pairs(c[kM1], c[kM3]), Vec::pairs(c[kAb1], c[kBb1]),
                      Vec::splat(c[kP]),          Vec::splat(c[kQ]),          Vec::pairsD(c[kAb0], c[kBb0]),
                      Vec::pairsD(8.0, 8.0)};
    const __m128 kBack = _mm_setr_ps(c[kAa1], c[kBa1], 0.0f, 0.0f);
    constexpr ptrdiff_t kSamples = 2 * kShGroup;
    static_assert(kShGroup % kVecFrames == 0, "a group is whole vectors");
    alignas(64) double ff[2][kSamples];
    alignas(64) double y[kShLag + 1][kSamples];

    Vec::F lastAB = Vec::pairs(s.a1, s.b1);
    __m128 lastY = _mm_setr_ps(s.ya1, s.yb1, 0.0f, 0.0f);
    Vec::F largest = Vec::peakLanes(0.0f);
    Vec::F peakA = Vec::peakLanes(s.peakA), peakB = Vec::peakLanes(s.peakB);

    shFeedForward(io, 0, ff[0], k, lastAB);
    for (ptrdiff_t g = 0; g < groups; ++g) {
        lastY = shRecurrence(ff[g & 1], y[g % (kShLag + 1)], lastY, kBack);
        if (g + 1 < groups)
            shFeedForward(io, (g + 1) * kShGroup, ff[(g + 1) & 1], k, lastAB);
        if (g >= kShLag)
            shOutputs(y[(g - kShLag) % (kShLag + 1)], io, (g - kShLag) * kShGroup, k, largest, peakA, peakB);
    }
    for (ptrdiff_t g = groups > kShLag ? groups - kShLag : 0; g < groups; ++g)
        shOutputs(y[g % (kShLag + 1)], io, g * kShGroup, k, largest, peakA, peakB);

    alignas(64) float v[Vec::kFloats];
    Vec::store(v, lastAB);
    s.a1 = v[Vec::kFloats - 2];
    s.b1 = v[Vec::kFloats - 1];
    _mm_store_ps(v, lastY);
    s.ya1 = v[0];
    s.yb1 = v[1];
    // An output is an over when the largest |y| of its lane reaches 1.0 (a
    // NaN never becomes the largest, just as it never compares >= 1.0).
    const int overLanes = Vec::laneMask(Vec::atLeast(largest, Vec::splat(1.0f)));
    s.overL = s.overL || anyEvenLane(overLanes);
    s.overR = s.overR || anyOddLane(overLanes);
    foldLanes(peakA, s.peakA);
    foldLanes(peakB, s.peakB);
    return groups * kShGroup;
}

// Whole groups pipelined where the layout allows reading ahead of writing
// (one interleaved buffer, or float channels apart as plug-in hosts hand
// them); the rest frame by frame in order, like the plain loop, which any
// layout allows (one stereo buffer still moves whole frames).
template <typename Sample>
void shFramesFastT(StereoWalk<Sample>& w, ptrdiff_t frames, const ShCoefs& c, ShState& s)
{
    if (interleavedVectorSafe(w, frames)) {
        const ptrdiff_t done = shPipelined(InterleavedFrames<Sample>{w.inL, w.outL}, frames, c, s);
        advance(w, done);
        shFramesSse2<Sample, true>(w, frames - done, c, s);
        return;
    }
    if constexpr (std::is_same_v<Sample, float>) {
        if (planarVectorSafe(w, frames)) {
            const ptrdiff_t done = shPipelined(PlanarFrames{w.inL, w.inR, w.outL, w.outR}, frames, c, s);
            advance(w, done);
            shFramesSse2<float, false>(w, frames - done, c, s);
            return;
        }
    }
    if (isInterleaved(w))
        shFramesSse2<Sample, true>(w, frames, c, s);
    else
        shFramesSse2<Sample, false>(w, frames, c, s);
}
} // namespace

// Built once per instruction set (but AVX-512): the wider set gives the same
// two-lane recurrence in its shorter three-operand encoding and twice the
// frames per vector around it.
void shFramesFast(StereoWalk<float>& w, ptrdiff_t frames, const ShCoefs& c, ShState& s)
{
    shFramesFastT(w, frames, c, s);
}

void shFramesFast(StereoWalk<int16_t>& w, ptrdiff_t frames, const ShCoefs& c, ShState& s)
{
    shFramesFastT(w, frames, c, s);
}
} // namespace K3_SIMD_ISA
#endif
} // namespace k3

#if K3_KERNEL_BASELINE
namespace k3 {
#define K3_DECLARE_SH_PATH(isa)                                                                   \
    namespace isa {                                                                               \
    void shFramesFast(StereoWalk<float>& w, ptrdiff_t frames, const ShCoefs& c, ShState& s);      \
    void shFramesFast(StereoWalk<int16_t>& w, ptrdiff_t frames, const ShCoefs& c, ShState& s);    \
    }
#if defined(K3_KERNEL_HAVE_AVX2)
K3_DECLARE_SH_PATH(avx2)
#endif

namespace {

K3_DECLARE_DAZ_CHECKER

// The frame-by-frame loop, written as the arithmetic reads: the reference
// every fast path matches bit for bit.
template <typename Sample>
void shFrames(StereoWalk<Sample>& w, ptrdiff_t frames, const ShCoefs& k, ShState& s)
{
    const float* c = k.c;
    for (ptrdiff_t n = 0; n < frames; ++n) {
        const float l = readSample(w.inL);
        const float r = readSample(w.inR);
        float lo, ro;
        shuffleFrame(c, l, r, s, lo, ro);
        if (absf(lo) >= 1.0f)
            s.overL = true;
        if (absf(ro) >= 1.0f)
            s.overR = true;
        s.peakA = raisePeak(absf(c[kQ] * lo + c[kP] * ro), s.peakA);
        s.peakB = raisePeak(absf(c[kP] * lo - c[kQ] * ro), s.peakB);
        writeSample(w.outL, lo);
        writeSample(w.outR, ro);
        advance(w, 1);
    }
}

template <typename Sample>
void shRun(const ZerlaSoundBuf* in, const ZerlaSoundBuf* out, ptrdiff_t frames, const ShCoefs& c, void* states)
{
    ShState s{wordAsFloat(states, K3SH_STATE_SHELF_A), wordAsFloat(states, K3SH_STATE_SHELF_A + 1),
              wordAsFloat(states, K3SH_STATE_SHELF_B), wordAsFloat(states, K3SH_STATE_SHELF_B + 1),
              false, false,
              wordAsFloat(states, K3SH_STATE_PEAK),    wordAsFloat(states, K3SH_STATE_PEAK + 1)};
    StereoWalk<Sample> w = makeWalk<Sample>(in, out);
    [[maybe_unused]] const KernelPath path = kernelPath();
    KernelPath ran = KernelPath::Scalar;
#if defined(K3_KERNEL_HAVE_AVX2)
    if (path >= KernelPath::Avx2) { // the AVX-512 path too (see the top of this file)
        ran = KernelPath::Avx2;
        avx2::shFramesFast(w, frames, c, s);
    } else
#endif
#if defined(K3_SIMD_ISA)
    if (path >= KernelPath::Sse2) {
        ran = KernelPath::Sse2;
        sse2::shFramesFast(w, frames, c, s);
    } else
#endif
    {
        shFrames(w, frames, c, s);
    }
    noteLoopRan(KernelId::Sh, ran);
    setWord(states, K3SH_STATE_SHELF_A, s.a1);
    setWord(states, K3SH_STATE_SHELF_A + 1, s.ya1);
    setWord(states, K3SH_STATE_SHELF_B, s.b1);
    setWord(states, K3SH_STATE_SHELF_B + 1, s.yb1);
    if (s.overL)
        setWord(states, K3SH_STATE_OVER, 1.0f);
    if (s.overR)
        setWord(states, K3SH_STATE_OVER + 1, 1.0f);
    setWord(states, K3SH_STATE_PEAK, s.peakA);
    setWord(states, K3SH_STATE_PEAK + 1, s.peakB);
}

} // namespace
} // namespace k3

// [streaming thread, or a direct-process host thread; caller holds the shell's
// lock] Processes one block; see K3ProcessFunc for the arguments and the
// contract. Owns nothing; returns nothing (histories, overs and peaks go to
// the state block).
extern "C" K3_KERNEL_EXPORT void K3SHproc(const ZerlaSoundBuf* in, int32_t inChannels, int32_t frames,
                                          const ZerlaSoundBuf* out, int32_t /*outChannels*/,
                                          int32_t* /*produced*/, const void* coefs, void* states,
                                          ExternStruct* /*ext*/, intptr_t /*extra*/)
{
    using namespace k3;
    FpEnvGuard env(K3_DAZ_SUPPORTED);
    // With no frames to process nothing is dereferenced.
    if (inChannels == 1 || frames <= 0)
        return;
    ShCoefs c;
    for (int i = 0; i < K3SH_COEFS; ++i)
        c.c[i] = wordAsFloat(coefs, i);
    switch (in[0].format) {
    case K3_FORMAT_INT16:
        shRun<int16_t>(in, out, frames, c, states);
        break;
    case K3_FORMAT_FLOAT32:
        shRun<float>(in, out, frames, c, states);
        break;
    default:
        break;
    }
}
#endif // K3_KERNEL_BASELINE
