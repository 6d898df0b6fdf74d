// K3Samples.h - what the four kernels share below their own arithmetic: the
// sample conversions, the truncating float-to-integer step, the raised-only
// peak, and the walk along two channel records. Internal to the kernel
// modules; every function here has internal linkage so that modules built for
// different instruction sets never share a copy.
#ifndef K3_SAMPLES_H
#define K3_SAMPLES_H

#include <stddef.h>
#include <stdint.h>

#include "K3FpEnvGuard.h"
#include "K3Kernel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace k3 {

// A walk along input records 0 and 1 and output records 0 and 1: each of the
// four pointers advances by its own stride after every frame. Plain data
// (its helpers are free functions below), so the builds of a module for
// different instruction sets can pass it to each other without sharing code.
template <typename Sample>
struct StereoWalk {
    const Sample* inL;
    const Sample* inR;
    Sample* outL;
    Sample* outR;
    ptrdiff_t inLStride, inRStride, outLStride, outRStride;
};

namespace {

template <typename Sample>
StereoWalk<Sample> makeWalk(const ZerlaSoundBuf* in, const ZerlaSoundBuf* out)
{
    return {static_cast<const Sample*>(in[0].data), static_cast<const Sample*>(in[1].data),
            static_cast<Sample*>(out[0].data),      static_cast<Sample*>(out[1].data),
            in[0].stride, in[1].stride, out[0].stride, out[1].stride};
}

template <typename Sample>
void advance(StereoWalk<Sample>& w, ptrdiff_t frames)
{
    w.inL += frames * w.inLStride;
    w.inR += frames * w.inRStride;
    w.outL += frames * w.outLStride;
    w.outR += frames * w.outRStride;
}

// One stereo buffer in, one out: right follows left, stride 2.
template <typename Sample>
bool isInterleaved(const StereoWalk<Sample>& w)
{
    return w.inLStride == 2 && w.inRStride == 2 && w.outLStride == 2 && w.outRStride == 2 &&
           w.inR == w.inL + 1 && w.outR == w.outL + 1;
}

// 16-bit input scaling, written with eight significant digits: slightly
// below 1/32768, so that full scale stays just under 1.0.
constexpr double kS16ToUnit = 3.0517578e-05;
constexpr double kUnitToS16 = 32767.0;

// Float to 32-bit integer, truncating toward zero. Out of range (and NaN)
// gives 0x80000000, exactly what the processor's truncating conversion gives,
// so the vector paths (which use that conversion) agree bit for bit and no
// value is undefined behaviour.
inline int32_t truncToInt32(double x)
{
#if defined(__SSE2__)
    return _mm_cvttsd_si32(_mm_set_sd(x));
#else
    if (!(x > -2147483649.0 && x < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(x);
#endif
}

inline int32_t truncToInt32(float x)
{
#if defined(__SSE2__)
    return _mm_cvttss_si32(_mm_set_ss(x));
#else
    if (!(x >= -2147483648.0f && x < 2147483648.0f))
        return INT32_MIN;
    return static_cast<int32_t>(x);
#endif
}

inline float fromS16(int16_t s)
{
    return static_cast<float>(static_cast<double>(s) * kS16ToUnit);
}

// No saturation: beyond full scale the 32-bit value wraps in the 16-bit word.
inline int16_t toS16(float y)
{
    return static_cast<int16_t>(truncToInt32(static_cast<double>(y) * kUnitToS16));
}

inline float fromFloatInput(float s)
{
    if constexpr (kInputOffset)
        return s + kDenormalOffset;
    else
        return s;
}

inline float readSample(const float* p) { return fromFloatInput(*p); }
inline float readSample(const int16_t* p) { return fromS16(*p); }
inline void writeSample(float* p, float y) { *p = y; }
inline void writeSample(int16_t* p, float y) { *p = toS16(y); }

// The raised-only peak: the new value replaces the held one only when it is
// larger. Done with the processor's max instruction on SSE builds so that the
// vector paths, which use the packed form, treat NaN and signed zeros alike.
inline float raisePeak(float value, float held)
{
#if defined(__SSE2__)
    return _mm_cvtss_f32(_mm_max_ss(_mm_set_ss(value), _mm_set_ss(held)));
#else
    return value > held ? value : held;
#endif
}

inline float absf(float x)
{
    uint32_t bits;
    __builtin_memcpy(&bits, &x, sizeof bits);
    bits &= 0x7fffffffu;
    __builtin_memcpy(&x, &bits, sizeof bits);
    return x;
}

inline float wordAsFloat(const void* block, int index)
{
    float v;
    __builtin_memcpy(&v, static_cast<const unsigned char*>(block) + 4 * index, sizeof v);
    return v;
}

inline int32_t wordAsInt(const void* block, int index)
{
    int32_t v;
    __builtin_memcpy(&v, static_cast<const unsigned char*>(block) + 4 * index, sizeof v);
    return v;
}

inline void setWord(void* block, int index, float v)
{
    __builtin_memcpy(static_cast<unsigned char*>(block) + 4 * index, &v, sizeof v);
}

inline void setWord(void* block, int index, int32_t v)
{
    __builtin_memcpy(static_cast<unsigned char*>(block) + 4 * index, &v, sizeof v);
}

// True when both input and output are one interleaved stereo buffer each
// (channel 1 one sample after channel 0, stride 2) and the output either
// starts no later than the input - in place, or trailing by whole frames or
// by one sample - or lies wholly apart from it. Then reading a run of frames
// before writing it gives what the frame-by-frame loop gives, and a vector
// path may take the run.
template <typename Sample>
bool interleavedVectorSafe(const StereoWalk<Sample>& w, ptrdiff_t frames)
{
    if (!isInterleaved(w))
        return false;
    const uintptr_t in = reinterpret_cast<uintptr_t>(w.inL);
    const uintptr_t out = reinterpret_cast<uintptr_t>(w.outL);
    const uintptr_t bytes = static_cast<uintptr_t>(frames) * 2 * sizeof(Sample);
    if (out <= in)
        return (in - out) % sizeof(Sample) == 0 || out + bytes <= in;
    return out >= in + bytes;
}

// One output record against one input record, both of stride 1 over
// `bytes`: the output starts no later than the input by whole samples, or
// lies wholly apart from it, so no sample is written before it is read
// however far ahead a path reads.
template <typename Sample>
bool channelAheadSafe(const Sample* in, const Sample* out, uintptr_t bytes)
{
    const uintptr_t i = reinterpret_cast<uintptr_t>(in);
    const uintptr_t o = reinterpret_cast<uintptr_t>(out);
    if (o <= i)
        return (i - o) % sizeof(Sample) == 0 || o + bytes <= i;
    return o >= i + bytes;
}

// True when the four records are separate channels of stride 1 (a plug-in
// host's planar buffers): the two outputs apart from each other, and each
// output against each input as channelAheadSafe allows - in place, crossed
// (left out over right in), trailing, or apart. Then a vector path may read a
// run of frames before it writes them and still give the frame-by-frame loop's
// samples.
template <typename Sample>
bool planarVectorSafe(const StereoWalk<Sample>& w, ptrdiff_t frames)
{
    if (w.inLStride != 1 || w.inRStride != 1 || w.outLStride != 1 || w.outRStride != 1)
        return false;
    const uintptr_t bytes = static_cast<uintptr_t>(frames) * sizeof(Sample);
    const uintptr_t l = reinterpret_cast<uintptr_t>(w.outL);
    const uintptr_t r = reinterpret_cast<uintptr_t>(w.outR);
    if (!(l + bytes <= r || r + bytes <= l))
        return false;
    return channelAheadSafe<Sample>(w.inL, w.outL, bytes) && channelAheadSafe<Sample>(w.inR, w.outL, bytes) &&
           channelAheadSafe<Sample>(w.inL, w.outR, bytes) && channelAheadSafe<Sample>(w.inR, w.outR, bytes);
}

// The shuffler's coefficient words, by the names its formulas use: the
// matrix M0..M3, and b0, b1, a1 of shelf A and of shelf B.
constexpr int kM0 = K3SH_COEF_MATRIX, kM1 = K3SH_COEF_MATRIX + 1, kM2 = K3SH_COEF_MATRIX + 2,
              kM3 = K3SH_COEF_MATRIX + 3;
constexpr int kAb0 = K3SH_COEF_SHELF_A + K3_SHELF_B0, kAb1 = K3SH_COEF_SHELF_A + K3_SHELF_B1,
              kAa1 = K3SH_COEF_SHELF_A + K3_SHELF_A1;
constexpr int kBb0 = K3SH_COEF_SHELF_B + K3_SHELF_B0, kBb1 = K3SH_COEF_SHELF_B + K3_SHELF_B1,
              kBa1 = K3SH_COEF_SHELF_B + K3_SHELF_A1;

// One frame of the shuffler stage that K3SHproc and K3proc share: the matrix
// into A and B (single-precision products, double sums), the two first-order
// shelves Y = b0 A + b1 A[n-1] - a1 Y[n-1] (b0 A in double, the history
// products in single, histories rounded to single when stored), and the
// sum/difference back to two outputs with the gain of 8, rounded to single.
// `c` is the coefficient block; `s` holds the histories a1, ya1, b1, yb1.
template <typename ShelfState>
inline void shuffleFrame(const float* c, float l, float r, ShelfState& s, float& lo, float& ro)
{
    const double a = static_cast<double>(c[kM0] * l) + static_cast<double>(c[kM1] * r);
    const double b = static_cast<double>(c[kM2] * r) + static_cast<double>(c[kM3] * l);
    const double ya = static_cast<double>(c[kAb0]) * a + static_cast<double>(c[kAb1] * s.a1) -
                      static_cast<double>(c[kAa1] * s.ya1);
    s.a1 = static_cast<float>(a);
    s.ya1 = static_cast<float>(ya);
    const double yb = static_cast<double>(c[kBb0]) * b + static_cast<double>(c[kBb1] * s.b1) -
                      static_cast<double>(c[kBa1] * s.yb1);
    s.b1 = static_cast<float>(b);
    s.yb1 = static_cast<float>(yb);
    lo = static_cast<float>(8.0 * (ya + yb));
    ro = static_cast<float>(8.0 * (ya - yb));
}

} // namespace
} // namespace k3

#endif // K3_SAMPLES_H
