// KernelLibrary.h - opening the kernel libraries as a host's loader does
// (dlopen, then dlsym by name), and the small helpers every kernel test uses.
#ifndef K3_TESTS_KERNEL_LIBRARY_H
#define K3_TESTS_KERNEL_LIBRARY_H

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "K3Kernel.h"

namespace k3test {

enum class DenormalClass { Plain, Offset, Ftz, FtzDaz };

struct LibraryInfo {
    const char* name;
    DenormalClass cls;
};

inline const std::vector<LibraryInfo>& linuxLibraries()
{
    static const std::vector<LibraryInfo> libs = {
        {"k3dsp_linux_generic_mc", DenormalClass::Plain}, {"k3dsp_linux_generic", DenormalClass::Offset},
        {"k3dsp_linux_athlon4", DenormalClass::Ftz},      {"k3dsp_linux_p4a", DenormalClass::FtzDaz},
        {"k3dsp_linux_p4b", DenormalClass::FtzDaz},       {"k3dsp_linux_p4c", DenormalClass::FtzDaz},
    };
    return libs;
}

inline bool hasInputOffset(DenormalClass c) { return c != DenormalClass::Plain; }
inline bool flushesToZero(DenormalClass c) { return c == DenormalClass::Ftz || c == DenormalClass::FtzDaz; }

inline std::string libraryPath(const std::string& name)
{
    return std::string(K3_KERNEL_LIBRARY_DIR) + "/" + name + K3_KERNEL_LIBRARY_SUFFIX;
}

enum class Kernel { MS, NSH, SH, Req };

struct KernelInfo {
    Kernel id;
    const char* symbol;
    int coefs;
    int states;
};

inline const std::vector<KernelInfo>& kernels()
{
    static const std::vector<KernelInfo> all = {
        {Kernel::MS, "K3MSproc", K3MS_COEFS, K3MS_STATES},
        {Kernel::NSH, "K3NSHproc", K3NSH_COEFS, K3NSH_STATES},
        {Kernel::SH, "K3SHproc", K3SH_COEFS, K3SH_STATES},
        {Kernel::Req, "K3proc", K3_COEFS, K3_STATES},
    };
    return all;
}

inline const KernelInfo& kernelInfo(Kernel k)
{
    for (const auto& info : kernels())
        if (info.id == k)
            return info;
    throw std::logic_error("unknown kernel");
}

// One opened library and its four kernels. Closed on destruction.
class KernelLibrary {
public:
    explicit KernelLibrary(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (!handle_)
            throw std::runtime_error("dlopen " + path + ": " + dlerror());
        for (const auto& k : kernels()) {
            void* sym = dlsym(handle_, k.symbol);
            if (!sym)
                throw std::runtime_error(path + " lacks " + k.symbol);
            funcs_[static_cast<int>(k.id)] = reinterpret_cast<K3ProcessFunc>(sym);
        }
    }
    ~KernelLibrary()
    {
        if (handle_)
            dlclose(handle_);
    }
    KernelLibrary(const KernelLibrary&) = delete;
    KernelLibrary& operator=(const KernelLibrary&) = delete;

    K3ProcessFunc operator[](Kernel k) const { return funcs_[static_cast<int>(k)]; }
    // Any other export (null when the library has none of that name).
    void* symbol(const char* name) const { return dlsym(handle_, name); }

private:
    void* handle_;
    K3ProcessFunc funcs_[4] = {};
};

// A block of 32-bit words (coefficients or states) built from floats, with
// integer words set by index.
struct Words {
    std::vector<uint32_t> w;
    explicit Words(size_t n = 0) : w(n, 0) {}
    Words(std::initializer_list<float> values) : w(values.size())
    {
        size_t i = 0;
        for (float v : values)
            setFloat(i++, v);
    }
    Words& setFloat(size_t i, float v)
    {
        if (w.size() <= i)
            w.resize(i + 1);
        std::memcpy(&w[i], &v, 4);
        return *this;
    }
    Words& setInt(size_t i, int32_t v)
    {
        if (w.size() <= i)
            w.resize(i + 1);
        std::memcpy(&w[i], &v, 4);
        return *this;
    }
    float f(size_t i) const
    {
        float v;
        std::memcpy(&v, &w[i], 4);
        return v;
    }
    int32_t i(size_t i) const { return static_cast<int32_t>(w[i]); }
    void* data() { return w.data(); }
    const void* data() const { return w.data(); }
};

template <typename S>
constexpr int formatOf()
{
    return sizeof(S) == 2 ? K3_FORMAT_INT16 : K3_FORMAT_FLOAT32;
}

// Runs a kernel in place over an interleaved stereo buffer, as the plug-in's
// streaming path does.
template <typename S>
void runInPlace(K3ProcessFunc f, std::vector<S>& interleaved, const Words& coefs, Words& states)
{
    const int frames = static_cast<int>(interleaved.size() / 2);
    ZerlaSoundBuf rec[2] = {{interleaved.data(), 2, formatOf<S>(), 0, 0},
                            {interleaved.data() + 1, 2, formatOf<S>(), 0, 0}};
    int32_t produced = frames;
    f(rec, 2, frames, rec, 2, &produced, coefs.data(), states.data(), nullptr, 0);
}

// Neutral shuffler coefficients (words 0..11 of K3SHproc, 0..9 of K3proc):
// L' = L and R' = R.
inline Words neutralShuffler()
{
    return Words{0.125f, 0.125f, -0.125f, 0.125f, 0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f};
}

inline uint32_t bitsOf(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

} // namespace k3test

#endif // K3_TESTS_KERNEL_LIBRARY_H
