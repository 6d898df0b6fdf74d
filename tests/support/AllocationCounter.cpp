// AllocationCounter.cpp - malloc, calloc, realloc and the aligned forms,
// passed to glibc's own after a count while counting is on. Under a
// sanitizer, which owns malloc itself, the count comes from its allocation
// hook instead, so the same tests run there too.
#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define K3_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define K3_TEST_SANITIZED 1
#endif
#endif

#ifdef K3_TEST_SANITIZED
// The sanitizers' own allocator hook (declared here: not every compiler
// ships the header that declares it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#else
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}
#endif

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
void noteAllocation()
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

namespace k3test {

void startCountingAllocations()
{
    g_allocations = 0;
    g_counting = true;
}

long stopCountingAllocations()
{
    g_counting = false;
    return g_allocations.load();
}

} // namespace k3test

#ifdef K3_TEST_SANITIZED
namespace {
void onAllocation(const volatile void*, size_t) { noteAllocation(); }
void onRelease(const volatile void*) {}
// Installed before main, like the interposed functions of the plain build.
[[maybe_unused]] const int kHooks = __sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease);
} // namespace
#else
extern "C" {
void* malloc(size_t n)
{
    noteAllocation();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t m)
{
    noteAllocation();
    return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n)
{
    noteAllocation();
    return __libc_realloc(p, n);
}
void* memalign(size_t a, size_t n)
{
    noteAllocation();
    return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n)
{
    noteAllocation();
    return __libc_memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n)
{
    noteAllocation();
    *out = __libc_memalign(a, n);
    return *out ? 0 : ENOMEM;
}
}
#endif
