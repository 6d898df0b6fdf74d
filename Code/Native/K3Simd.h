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
    static F negateOdd(F a) { return _mm_xor_ps(a, _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f)); }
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
    static F negateOdd(F a) { return _mm256_xor_ps(a, pairs(0.0f, -0.0f)); }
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
    static F negateOdd(F a) { return _mm512_xor_ps(a, pairs(0.0f, -0.0f)); }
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

// Even lanes and odd lanes of a per-lane peak folded into the two held peaks.
inline void foldPeaks(Vec::F lanes, float& even, float& odd)
{
    alignas(64) float v[Vec::kFloats];
    Vec::store(v, lanes);
    for (int i = 0; i < Vec::kFloats; i += 2) {
        even = raisePeak(v[i], even);
        odd = raisePeak(v[i + 1], odd);
    }
}

inline bool anyEvenLane(int mask) { return (mask & 0x5555) != 0; }
inline bool anyOddLane(int mask) { return (mask & 0xAAAA) != 0; }

} // namespace
} // namespace K3_SIMD_ISA
} // namespace k3
#endif // K3_SIMD_ISA

#endif // K3_SIMD_H
