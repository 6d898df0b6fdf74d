// K3KernelPathProbe.cpp - built into the test copy of a kernel library only:
// the path the library chose at load and the loop each kernel's last block
// ran on, exported so that the tests can check that the loop under test is
// the one K3_KERNEL_PATH asked for. The shipped libraries hold none of this
// and export their four kernels alone.
#include "K3KernelExport.h"
#include "K3KernelPath.h"

#include <atomic>

#if !defined(K3_KERNEL_PATH_PROBE)
#error "K3KernelPathProbe.cpp belongs to the test copy of a kernel library only"
#endif

namespace k3 {
namespace {

constexpr int kKernels = 4;
std::atomic<int> gLoopRan[kKernels] = {-1, -1, -1, -1};

} // namespace

void noteLoopRan(KernelId kernel, KernelPath path)
{
    gLoopRan[static_cast<int>(kernel)].store(static_cast<int>(path), std::memory_order_relaxed);
}

} // namespace k3

// [any thread] The path the library chose when it was loaded, numbered as
// k3::KernelPath (0 the plain loop .. 3 AVX-512).
extern "C" K3_KERNEL_EXPORT int K3KernelPathChosen(void)
{
    return static_cast<int>(k3::kernelPath());
}

// [any thread] The loop `kernel` (numbered as k3::KernelId) ran its last block
// on, numbered as k3::KernelPath, and forgets it; -1 when no block ran since
// the last question, or for an unknown kernel.
extern "C" K3_KERNEL_EXPORT int K3KernelLoopRan(int kernel)
{
    if (kernel < 0 || kernel >= k3::kKernels)
        return -1;
    return k3::gLoopRan[kernel].exchange(-1, std::memory_order_relaxed);
}
