// K3KernelPath.cpp - the library's one choice of loop implementation, made by
// the loader's thread while the library is initialised and read-only after.
#include "K3KernelPath.h"

namespace k3 {
namespace {

constexpr KernelPath widestBuiltPath()
{
#if defined(K3_KERNEL_HAVE_AVX512)
    return KernelPath::Avx512;
#elif defined(K3_KERNEL_HAVE_AVX2)
    return KernelPath::Avx2;
#elif defined(__SSE2__)
    return KernelPath::Sse2;
#else
    return KernelPath::Scalar;
#endif
}

const KernelPath gPath = choosePath(getenv("K3_KERNEL_PATH"), widestBuiltPath());

} // namespace

KernelPath kernelPath()
{
    return gPath;
}

} // namespace k3
