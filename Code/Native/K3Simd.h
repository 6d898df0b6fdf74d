// K3Simd.h - the vector operations the kernels' fast paths are written in,
// for the one instruction set this translation unit is built for.
//
// A kernel module is compiled once for the baseline instruction set (which
// holds its plain loop, its SSE2 path and its export) and, on x86-64, once
// more per wider set with K3_KERNEL_ISA naming it (2 = AVX2, 3 = AVX-512).
// Each compilation sees exactly one `Vec` below, in a namespace named after
// its set (K3_SIMD_ISA), so the fast-path code in a module is written once and
// the copies built for different sets never meet at link time.
//
// A float vector holds kFloats samples of an interleaved stereo buffer:
// even lanes are channel 0 (left), odd lanes channel 1 (right).
#ifndef K3_SIMD_H
#define K3_SIMD_H

#include <stdint.h>

#include "K3FpEnvGuard.h"
#include "K3Samples.h"

#if !defined(K3_KERNEL_ISA) || K3_KERNEL_ISA == 0
#if defined(__SSE2__)
#define K3_SIMD_ISA sse2
#include <emmintrin.h>
#endif
#elif K3_KERNEL_ISA == 2
#if !defined(__AVX2__)
#error "the AVX2 build of a kernel module needs -mavx2"
#endif
#define K3_SIMD_ISA avx2
#include <immintrin.h>
#elif K3_KERNEL_ISA == 3
#if !defined(__AVX512F__) || !defined(__AVX512BW__) || !defined(__AVX512DQ__) || !defined(__AVX512VL__)
#error "the AVX-512 build of a kernel module needs -mavx512f -mavx512bw -mavx512dq -mavx512vl"
#endif
#define K3_SIMD_ISA avx512
#include <immintrin.h>
#else
#error "unknown K3_KERNEL_ISA"
#endif

#if defined(K3_SIMD_ISA)
namespace k3 {
namespace K3_SIMD_ISA {
namespace {

#if !defined(K3_KERNEL_ISA) || K3_KERNEL_ISA == 0

struct Vec {
    using F = __m128;  // 4 floats: 2 frames
    using D = __m128d; // 2 doubles: the low or high half of an F
    static constexpr int kFloats = 4;

    static F load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, F v) { _mm_storeu_ps(p, v); }

    // 16-bit samples in and out, through double exactly as the plain loop does.
    static F load(const int16_t* p)
    {
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        const __m128i w = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
        const D k = _mm_set1_pd(kS16ToUnit);
        const F lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(w), k));
        const F hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(w, 0xEE)), k));
        return _mm_movelh_ps(lo, hi);
    }
    static void store(int16_t* p, F y)
    {
        const D k = _mm_set1_pd(kUnitToS16);
        const __m128i lo = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(y), k));
        const __m128i hi = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(y, y)), k));
        __m128i w = _mm_unpacklo_epi64(lo, hi);
        w = _mm_srai_epi32(_mm_slli_epi32(w, 16), 16); // keep the low 16 bits: wrap, no saturation
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(w, w));
    }

    static F splat(float a) { return _mm_set1_ps(a); }
    static F pairs(float even, float odd) { return _mm_setr_ps(even, odd, even, odd); }
    static F add(F a, F b) { return _mm_add_ps(a, b); }
    static F sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm_mul_ps(a, b); }
    static F blendOdd(F even, F odd)
    {
        const F oddLanes = _mm_castsi128_ps(_mm_setr_epi32(0, -1, 0, -1));
        return _mm_or_ps(_mm_and_ps(oddLanes, odd), _mm_andnot_ps(oddLanes, even));
    }
    static F abs(F a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
    static F max(F a, F held) { return _mm_max_ps(a, held); } // a > held ? a : held, per lane
    static F swapPairs(F a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)); }
    static F atLeast(F a, F b) { return _mm_cmpge_ps(a, b); }
    static F orBits(F a, F b) { return _mm_or_ps(a, b); }
    static F zero() { return _mm_setzero_ps(); }
    static int laneMask(F a) { return _mm_movemask_ps(a); }

    static D widenLo(F a) { return _mm_cvtps_pd(a); }
    static D widenHi(F a) { return _mm_cvtps_pd(_mm_movehl_ps(a, a)); }
    static D addD(D a, D b) { return _mm_add_pd(a, b); }
    static F narrow(D lo, D hi) { return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)); }

    static D loadD(const double* p) { return _mm_loadu_pd(p); }
    static void storeD(double* p, D v) { _mm_storeu_pd(p, v); }
    static D pairsD(double even, double odd) { return _mm_setr_pd(even, odd); }
    static D subD(D a, D b) { return _mm_sub_pd(a, b); }
    static D mulD(D a, D b) { return _mm_mul_pd(a, b); }
    static D swapPairsD(D a) { return _mm_shuffle_pd(a, a, 1); }
    static D blendOddD(D even, D odd) { return _mm_shuffle_pd(even, odd, 2); }
    // The frames of `cur` moved one frame later, the last frame of `prev` first.
    static F previousFrames(F cur, F prev) { return _mm_shuffle_ps(prev, cur, _MM_SHUFFLE(1, 0, 3, 2)); }

    // kFloats / 2 frames of two separate channels as one vector of whole
    // frames, and back.
    static F loadChannels(const float* l, const float* r)
    {
        return _mm_unpacklo_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i_u*>(l))),
                               _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i_u*>(r))));
    }
    static void storeChannels(float* l, float* r, F v)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i_u*>(l), _mm_castps_si128(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 0, 2, 0))));
        _mm_storel_epi64(reinterpret_cast<__m128i_u*>(r), _mm_castps_si128(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 3, 1))));
    }

    // Channel 0 and channel 1 of the four frames in a and b (in the order
    // a0, a1, b0, b1).
    static F evenLanes(F a, F b) { return _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)); }
    static F oddLanes(F a, F b) { return _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)); }
    // The inverse: the frames of a and b again, from l = evenLanes, r = oddLanes.
    static F framesOfA(F l, F r) { return _mm_unpacklo_ps(l, r); }
    static F framesOfB(F l, F r) { return _mm_unpackhi_ps(l, r); }

    // Per lane: raisePeak(|v|, held). The lanes of a peak start from the held value.
    static F raiseAbs(F v, F held) { return max(abs(v), held); }
    static F peakLanes(float held) { return splat(held); }
};

#elif K3_KERNEL_ISA == 2

struct Vec {
    using F = __m256;  // 8 floats: 4 frames
    using D = __m256d; // 4 doubles
    static constexpr int kFloats = 8;

    static F load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, F v) { _mm256_storeu_ps(p, v); }

    static F load(const int16_t* p)
    {
        const __m256i w = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        const D k = _mm256_set1_pd(kS16ToUnit);
        const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(w)), k));
        const __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(w, 1)), k));
        return _mm256_set_m128(hi, lo);
    }
    static void store(int16_t* p, F y)
    {
        const D k = _mm256_set1_pd(kUnitToS16);
        __m128i lo = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(y)), k));
        __m128i hi = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(y, 1)), k));
        lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16); // wrap, no saturation
        hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(lo, hi));
    }

    static F splat(float a) { return _mm256_set1_ps(a); }
    static F pairs(float even, float odd) { return _mm256_setr_ps(even, odd, even, odd, even, odd, even, odd); }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    static F blendOdd(F even, F odd) { return _mm256_blend_ps(even, odd, 0xAA); }
    static F abs(F a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
    static F max(F a, F held) { return _mm256_max_ps(a, held); }
    static F swapPairs(F a) { return _mm256_permute_ps(a, _MM_SHUFFLE(2, 3, 0, 1)); }
    static F atLeast(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GE_OS); }
    static F orBits(F a, F b) { return _mm256_or_ps(a, b); }
    static F zero() { return _mm256_setzero_ps(); }
    static int laneMask(F a) { return _mm256_movemask_ps(a); }

    static D widenLo(F a) { return _mm256_cvtps_pd(_mm256_castps256_ps128(a)); }
    static D widenHi(F a) { return _mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)); }
    static D addD(D a, D b) { return _mm256_add_pd(a, b); }
    static F narrow(D lo, D hi) { return _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo)); }

    static D loadD(const double* p) { return _mm256_loadu_pd(p); }
    static void storeD(double* p, D v) { _mm256_storeu_pd(p, v); }
    static D pairsD(double even, double odd) { return _mm256_setr_pd(even, odd, even, odd); }
    static D subD(D a, D b) { return _mm256_sub_pd(a, b); }
    static D mulD(D a, D b) { return _mm256_mul_pd(a, b); }
    static D swapPairsD(D a) { return _mm256_permute_pd(a, 0x5); }
    static D blendOddD(D even, D odd) { return _mm256_blend_pd(even, odd, 0xA); }
    static F previousFrames(F cur, F prev)
    {
        const F straddle = _mm256_permute2f128_ps(prev, cur, 0x21); // prev's high half, cur's low half
        return _mm256_shuffle_ps(straddle, cur, _MM_SHUFFLE(1, 0, 3, 2));
    }

    static F loadChannels(const float* l, const float* r)
    {
        const __m128 l4 = _mm_loadu_ps(l), r4 = _mm_loadu_ps(r);
        return _mm256_set_m128(_mm_unpackhi_ps(l4, r4), _mm_unpacklo_ps(l4, r4));
    }
    static void storeChannels(float* l, float* r, F v)
    {
        const __m128 lo = _mm256_castps256_ps128(v), hi = _mm256_extractf128_ps(v, 1);
        _mm_storeu_ps(l, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(r, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    }

    // Channel 0 and channel 1 of the eight frames in a and b, both in the
    // same order (within each 128-bit half, as the instruction works).
    static F evenLanes(F a, F b) { return _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)); }
    static F oddLanes(F a, F b) { return _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)); }
    static F framesOfA(F l, F r) { return _mm256_unpacklo_ps(l, r); }
    static F framesOfB(F l, F r) { return _mm256_unpackhi_ps(l, r); }

    static F raiseAbs(F v, F held) { return max(abs(v), held); }
    static F peakLanes(float held) { return splat(held); }
};

#elif K3_KERNEL_ISA == 3

struct Vec {
    using F = __m512;  // 16 floats: 8 frames
    using D = __m512d; // 8 doubles
    static constexpr int kFloats = 16;

    static F load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, F v) { _mm512_storeu_ps(p, v); }

    static F load(const int16_t* p)
    {
        const __m512i w = _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
        const D k = _mm512_set1_pd(kS16ToUnit);
        const __m256 lo = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(w)), k));
        const __m256 hi = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(w, 1)), k));
        return _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
    }
    static void store(int16_t* p, F y)
    {
        const D k = _mm512_set1_pd(kUnitToS16);
        const __m256i lo = _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(y)), k));
        const __m256i hi = _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_cvtps_pd(_mm512_extractf32x8_ps(y, 1)), k));
        const __m512i w = _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
        // vpmovdw keeps the low 16 bits of each word: wrap, no saturation.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_cvtepi32_epi16(w));
    }

    static F splat(float a) { return _mm512_set1_ps(a); }
    static F pairs(float even, float odd)
    {
        return _mm512_setr_ps(even, odd, even, odd, even, odd, even, odd, even, odd, even, odd, even, odd, even, odd);
    }
    static F add(F a, F b) { return _mm512_add_ps(a, b); }
    static F sub(F a, F b) { return _mm512_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm512_mul_ps(a, b); }
    static F blendOdd(F even, F odd) { return _mm512_mask_blend_ps(0xAAAA, even, odd); }
    static F abs(F a) { return _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(a), _mm512_set1_epi32(0x7fffffff))); }
    static F max(F a, F held) { return _mm512_max_ps(a, held); }
    static F swapPairs(F a) { return _mm512_permute_ps(a, _MM_SHUFFLE(2, 3, 0, 1)); }
    static F atLeast(F a, F b) { return _mm512_castsi512_ps(_mm512_movm_epi32(_mm512_cmp_ps_mask(a, b, _CMP_GE_OS))); }
    static F orBits(F a, F b) { return _mm512_or_ps(a, b); }
    static F zero() { return _mm512_setzero_ps(); }
    static int laneMask(F a) { return static_cast<int>(_mm512_movepi32_mask(_mm512_castps_si512(a))); }

    static D widenLo(F a) { return _mm512_cvtps_pd(_mm512_castps512_ps256(a)); }
    static D widenHi(F a) { return _mm512_cvtps_pd(_mm512_extractf32x8_ps(a, 1)); }
    static D addD(D a, D b) { return _mm512_add_pd(a, b); }
    static F narrow(D lo, D hi) { return _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(lo)), _mm512_cvtpd_ps(hi), 1); }

    static D loadD(const double* p) { return _mm512_loadu_pd(p); }
    static void storeD(double* p, D v) { _mm512_storeu_pd(p, v); }
    static D pairsD(double even, double odd) { return _mm512_setr_pd(even, odd, even, odd, even, odd, even, odd); }
    static D subD(D a, D b) { return _mm512_sub_pd(a, b); }
    static D mulD(D a, D b) { return _mm512_mul_pd(a, b); }
    static D swapPairsD(D a) { return _mm512_permute_pd(a, 0x55); }
    static D blendOddD(D even, D odd) { return _mm512_mask_blend_pd(0xAA, even, odd); }
    static F previousFrames(F cur, F prev)
    {
        return _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(cur), _mm512_castps_si512(prev), 14));
    }

    static F evenLanes(F a, F b) { return _mm512_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)); }
    static F oddLanes(F a, F b) { return _mm512_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)); }
    static F framesOfA(F l, F r) { return _mm512_unpacklo_ps(l, r); }
    static F framesOfB(F l, F r) { return _mm512_unpackhi_ps(l, r); }

    // One instruction instead of abs and max: vrangeps with "larger
    // magnitude, sign cleared" (imm8 0b1011). Where one operand is a quiet
    // NaN it gives the other one, so a NaN reading never enters a peak, as
    // with raisePeak; the readings here are results of arithmetic, never
    // signalling NaNs. A peak's lanes start as NaN (no reading yet), because
    // a held value below zero would come out of vrangeps as its magnitude;
    // the held value joins when the lanes are folded (foldLanes).
    static F raiseAbs(F v, F held) { return _mm512_range_ps(v, held, 0x0B); }
    static F peakLanes(float /*held*/) { return _mm512_castsi512_ps(_mm512_set1_epi32(0x7fc00000)); }
};

#endif

// An input vector as the kernels see it: float samples get the offset class's
// 1e-30, 16-bit samples are converted.
inline Vec::F loadInput(const float* p)
{
    Vec::F x = Vec::load(p);
    if constexpr (kInputOffset)
        x = Vec::add(x, Vec::splat(kDenormalOffset));
    return x;
}

inline Vec::F loadInput(const int16_t* p)
{
    return Vec::load(p);
}

#if !defined(K3_KERNEL_ISA) || K3_KERNEL_ISA != 3
// The same from two separate float channels (Vec::loadChannels).
inline Vec::F loadInputChannels(const float* l, const float* r)
{
    Vec::F x = Vec::loadChannels(l, r);
    if constexpr (kInputOffset)
        x = Vec::add(x, Vec::splat(kDenormalOffset));
    return x;
}
#endif

// Every lane of a per-lane peak folded into one held peak (in any order: the
// result is the held value unless some lane is strictly larger, and a NaN
// lane is passed over, just as frame by frame).
inline void foldLanes(Vec::F lanes, float& held)
{
    alignas(64) float v[Vec::kFloats];
    Vec::store(v, lanes);
    for (int i = 0; i < Vec::kFloats; ++i)
        held = raisePeak(v[i], held);
}

// The two meters raised into per-lane peaks, |q*L' + p*R'| into peakA and
// |p*L' - q*R'| into peakB, with the plain loop's products and sums in its
// order; l holds L' and r holds R' of the same frames in the same order.
inline void raiseMetersOf(Vec::F l, Vec::F r, Vec::F kp, Vec::F kq, Vec::F& peakA, Vec::F& peakB)
{
    peakA = Vec::raiseAbs(Vec::add(Vec::mul(kq, l), Vec::mul(kp, r)), peakA);
    peakB = Vec::raiseAbs(Vec::sub(Vec::mul(kp, l), Vec::mul(kq, r)), peakB);
}

// The same from two vectors of whole frames ([L', R'] each), taken apart
// first: so each meter is a vector of its own and needs no sign flips or
// lane swaps. The frames come out in another order, which a peak does not
// mind.
inline void raiseMeters(Vec::F y0, Vec::F y1, Vec::F kp, Vec::F kq, Vec::F& peakA, Vec::F& peakB)
{
    raiseMetersOf(Vec::evenLanes(y0, y1), Vec::oddLanes(y0, y1), kp, kq, peakA, peakB);
}

inline bool anyEvenLane(int mask) { return (mask & 0x5555) != 0; }
inline bool anyOddLane(int mask) { return (mask & 0xAAAA) != 0; }

} // namespace
} // namespace K3_SIMD_ISA
} // namespace k3
#endif // K3_SIMD_ISA

#endif // K3_SIMD_H
