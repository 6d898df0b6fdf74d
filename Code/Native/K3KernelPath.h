// K3KernelPath.h - which implementation of the per-frame loops a kernel
// library runs: the plain per-frame loop, or a vectorised fast path for the
// widest instruction set both the build and the processor offer. Every path
// gives bit-identical samples, states and meters; the choice only changes
// speed.
//
// The choice is made once, while the library is loaded, from the processor's
// features. The environment variable K3_KERNEL_PATH (scalar, sse2, avx2,
// avx512) can narrow it, never widen it beyond what the processor runs: the
// tests use it to compare every path with the plain loop, the benchmarks to
// measure them. The benchmarks and tests include this header too, so they
// report the same choice the library makes.
#ifndef K3_KERNEL_PATH_H
#define K3_KERNEL_PATH_H

#include <stdlib.h>
#include <string.h>

namespace k3 {

enum class KernelPath : int { Scalar = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3 };

inline const char* kernelPathName(KernelPath path)
{
    switch (path) {
    case KernelPath::Scalar: return "scalar";
    case KernelPath::Sse2: return "sse2";
    case KernelPath::Avx2: return "avx2";
    case KernelPath::Avx512: return "avx512";
    }
    return "?";
}

// The widest path the processor runs, limited to the paths that `widestBuilt`
// says the library holds.
inline KernelPath processorPath(KernelPath widestBuilt)
{
    KernelPath best = KernelPath::Scalar;
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init(); // may run from a static constructor, before libgcc's own
    if (__builtin_cpu_supports("sse2"))
        best = KernelPath::Sse2;
    if (__builtin_cpu_supports("avx2"))
        best = KernelPath::Avx2;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
        best = KernelPath::Avx512;
#endif
    return static_cast<int>(best) < static_cast<int>(widestBuilt) ? best : widestBuilt;
}

// `request` is the value of K3_KERNEL_PATH (or null). An unknown name is
// ignored; a name wider than the processor allows falls back to what it runs.
inline KernelPath choosePath(const char* request, KernelPath widestBuilt)
{
    KernelPath best = processorPath(widestBuilt);
    if (!request)
        return best;
    for (int p = 0; p <= static_cast<int>(KernelPath::Avx512); ++p) {
        KernelPath named = static_cast<KernelPath>(p);
        if (strcmp(request, kernelPathName(named)) == 0)
            return static_cast<int>(named) < static_cast<int>(best) ? named : best;
    }
    return best;
}

// The path the library chose at load (defined in K3KernelPath.cpp; not exported).
KernelPath kernelPath();

// The four kernels, as a test copy of a library reports on them.
enum class KernelId : int { Req = 0, Sh = 1, Nsh = 2, Ms = 3 };

// Notes the loop a kernel's block just ran on (Scalar: the plain loop). Only
// the test copy of a library (built with K3_KERNEL_PATH_PROBE; see
// K3KernelPathProbe.cpp) keeps the note and exports a query for it, so that
// the tests see which loop really ran; in the shipped libraries it is nothing.
#if defined(K3_KERNEL_PATH_PROBE)
void noteLoopRan(KernelId kernel, KernelPath path);
#else
inline void noteLoopRan(KernelId, KernelPath) {}
#endif

} // namespace k3

#endif // K3_KERNEL_PATH_H
