// K3FpEnvGuard.h - the denormal-handling class of a kernel build and the
// floating-point environment a kernel sets up around its work.
//
// Each kernel library is built for one class (K3_DENORMAL_CLASS):
//   plain   leaves MXCSR and the input samples alone
//   offset  adds 1e-30 to every float input sample, so that silence decaying
//           through the shelves never reaches the slow denormal range
//   FTZ     offset, plus flush-to-zero while a kernel runs
//   FTZ/DAZ FTZ, plus denormals-are-zero where the processor has it
#ifndef K3_FP_ENV_GUARD_H
#define K3_FP_ENV_GUARD_H

#include <stdint.h>
#include <string.h>

#define K3_CLASS_PLAIN 0
#define K3_CLASS_OFFSET 1
#define K3_CLASS_FTZ 2
#define K3_CLASS_FTZDAZ 3

#ifndef K3_DENORMAL_CLASS
#error "K3_DENORMAL_CLASS must name the build's denormal class (K3_CLASS_PLAIN .. K3_CLASS_FTZDAZ)"
#endif

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define K3_HAVE_MXCSR 1
#else
#define K3_HAVE_MXCSR 0 // no SSE control register: the FTZ classes act as the offset class
#endif

#if K3_HAVE_MXCSR && defined(__i386__)
#include <cpuid.h>
#endif

namespace k3 {

inline constexpr bool kInputOffset = K3_DENORMAL_CLASS != K3_CLASS_PLAIN;
inline constexpr bool kFlushToZero = K3_HAVE_MXCSR && K3_DENORMAL_CLASS >= K3_CLASS_FTZ;
inline constexpr bool kDenormalsAreZero = K3_HAVE_MXCSR && K3_DENORMAL_CLASS == K3_CLASS_FTZDAZ;

inline constexpr uint32_t kMxcsrFlushToZero = 0x8000;     // bit 15
inline constexpr uint32_t kMxcsrDenormalsAreZero = 0x40;  // bit 6

// Added to every float input sample in the offset classes (single precision).
inline constexpr float kDenormalOffset = 1e-30f;

#if K3_HAVE_MXCSR
static inline uint32_t readMxcsr()
{
    uint32_t value;
    __asm__ __volatile__("stmxcsr %0" : "=m"(value));
    return value;
}

static inline void writeMxcsr(uint32_t value)
{
    __asm__ __volatile__("ldmxcsr %0" : : "m"(value));
}
#endif

// Decides once, while the library is being loaded, whether the processor
// honours the denormals-are-zero bit. Setting a bit that MXCSR_MASK does not
// allow would fault, so the kernels only set it when this says yes. The
// object is constructed by the loader's thread before any kernel can run and
// is read-only afterwards, so concurrent kernel calls may read it freely.
class DazChecker {
public:
    DazChecker() : supported_(probe()) {}
    bool supported() const { return supported_; }

private:
    static bool probe()
    {
#if K3_HAVE_MXCSR
#if defined(__i386__)
        // Very old 32-bit processors lack FXSAVE altogether (CPUID.1:EDX bit 24).
        unsigned eax, ebx, ecx, edx;
        if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(edx & (1u << 24)))
            return false;
#endif
        // FXSAVE leaves bytes it does not define untouched, so the area starts
        // cleared: a processor that stores no MXCSR_MASK then reads as "no DAZ".
        alignas(16) unsigned char area[512];
        memset(area, 0, sizeof area);
        __asm__ __volatile__("fxsave %0" : "=m"(area) : : "memory");
        uint32_t mask;
        memcpy(&mask, area + 28, sizeof mask);
        return (mask & kMxcsrDenormalsAreZero) != 0;
#else
        return false;
#endif
    }

    bool supported_;
};

// Scope guard around one kernel call: keeps the caller's MXCSR, sets the
// class's bits, and gives the kept value back on every way out of the scope
// (including the early returns). The plain and offset classes leave MXCSR
// alone, so for them this does nothing at all.
class FpEnvGuard {
public:
    explicit FpEnvGuard(bool dazSupported)
    {
#if K3_HAVE_MXCSR
        if constexpr (kFlushToZero) {
            saved_ = readMxcsr();
            uint32_t bits = kMxcsrFlushToZero;
            if (kDenormalsAreZero && dazSupported)
                bits |= kMxcsrDenormalsAreZero;
            writeMxcsr(saved_ | bits);
        }
#endif
        (void)dazSupported;
    }

    ~FpEnvGuard()
    {
#if K3_HAVE_MXCSR
        if constexpr (kFlushToZero)
            writeMxcsr(saved_);
#endif
    }

    FpEnvGuard(const FpEnvGuard&) = delete;
    FpEnvGuard& operator=(const FpEnvGuard&) = delete;

private:
    uint32_t saved_ = 0;
};

} // namespace k3

// Each kernel module declares its own checker (GDAZChecker) in the FTZ/DAZ
// class; K3_DAZ_SUPPORTED reads it there and is false in every other class.
#if K3_DENORMAL_CLASS == K3_CLASS_FTZDAZ
#define K3_DECLARE_DAZ_CHECKER static const k3::DazChecker GDAZChecker;
#define K3_DAZ_SUPPORTED (GDAZChecker.supported())
#else
#define K3_DECLARE_DAZ_CHECKER
#define K3_DAZ_SUPPORTED false
#endif

#endif // K3_FP_ENV_GUARD_H
