// DLLLoader.cpp - kernel-library choice and lookup with dlopen.
#include "DLLLoader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

#if defined(__i386__) || defined(__x86_64__)
// CPUID leaf 1 reports features in EDX. A processor without that leaf counts as lacking the
// feature, so the caller falls to a lower library class.
bool cpuHas(unsigned edxBit)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    return (d >> edxBit) & 1u;
}

// Bit 6 of the MXCSR_MASK field (byte 28 of the FXSAVE area) says whether the
// processor implements denormals-are-zero.
bool cpuHasDaz()
{
    // FXSAVE is an invalid instruction without FXSR, so this test must come before the asm.
    if (!cpuHas(24)) // FXSR
        return false;
    // FXSAVE writes 512 bytes and faults on an operand that is not 16-byte aligned.
    alignas(16) unsigned char area[512];
    // A processor that does not fill in the mask field leaves these zeros, and the answer is then
    // false.
    std::memset(area, 0, sizeof area);
    asm volatile("fxsave %0" : "=m"(area));
    uint32_t mask = 0;
    std::memcpy(&mask, area + 28, sizeof mask);
    return (mask >> 6) & 1u;
}
#endif

bool looksLikePath(const std::string& s)
{
    return s.find('/') != std::string::npos;
}

bool endsWith(const std::string& s, const char* tail)
{
    size_t n = std::strlen(tail);
    // The size test comes first, because a shorter string would wrap the unsigned subtraction.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

} // namespace

std::string CDLLLoader::ChooseLibraryName()
{
#if defined(__i386__) || defined(__x86_64__)
    bool sse = cpuHas(25), sse2 = cpuHas(26);
    // The most demanding class is tested first. SSE2 without DAZ drops to the SSE test below.
    if (sse2 && cpuHasDaz())
        return "k3dsp_linux_p4a";
    if (sse)
        return "k3dsp_linux_athlon4";
#endif
    return "k3dsp_linux_generic";
}

std::string CDLLLoader::BinaryDirectory()
{
    Dl_info info{};
    // The function's own address makes dladdr name the binary this code was linked into, which may
    // be a module and not the host executable.
    if (!dladdr(reinterpret_cast<void*>(&CDLLLoader::BinaryDirectory), &info) || !info.dli_fname)
        return ".";
    std::string p = info.dli_fname;
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

std::string CDLLLoader::Undecorate(const char* decoratedName)
{
    if (!decoratedName)
        return {};
    std::string n = decoratedName;
    if (!n.empty() && n[0] == '_')
        n.erase(0, 1);
    // Only an @ followed by nothing but digits is cut: K3SHproc@40 becomes K3SHproc, while name@
    // and name@x stay whole.
    size_t at = n.rfind('@');
    if (at != std::string::npos && at + 1 < n.size() &&
        n.find_first_not_of("0123456789", at + 1) == std::string::npos)
        n.erase(at);
    return n;
}

CDLLLoader& CDLLLoader::Shared()
{
    static CDLLLoader shared([] {
        const char* env = std::getenv("K3_KERNEL_LIBRARY");
        return std::string(env && *env ? env : ChooseLibraryName());
    }());
    static std::once_flag fallback;
    std::call_once(fallback, [] {
        // A processor that suits a class also runs the classes below it, so
        // when the chosen library is missing the next one down serves. A
        // library named in the environment gets no substitute.
        const char* env = std::getenv("K3_KERNEL_LIBRARY");
        if (shared.IsLoaded() || (env && *env))
            return;
        const char* chain[] = {"k3dsp_linux_p4a", "k3dsp_linux_athlon4", "k3dsp_linux_generic"};
        // Turns true at the chosen name, so only later entries are tried. With k3dsp_linux_athlon4
        // missing, only k3dsp_linux_generic is left to try.
        bool below = false;
        for (const char* name : chain) {
            if (shared.m_name == name) {
                below = true;
                continue;
            }
            if (!below)
                continue;
            // open() overwrites m_error, so the earlier reasons are kept here and joined in front
            // of the new one.
            std::string firstError = shared.m_error;
            shared.open(name);
            if (shared.IsLoaded())
                return;
            shared.m_error = firstError + "; " + shared.m_error;
        }
    });
    return shared;
}

CDLLLoader::CDLLLoader(const std::string& nameOrPath)
{
    open(nameOrPath);
}

CDLLLoader::~CDLLLoader()
{
    // Function pointers taken from this loader must not be used after this.
    if (m_handle)
        dlclose(m_handle);
}

// Call it only while no library is open, since a success overwrites m_handle. A failure leaves
// m_handle and m_path as they were.
void CDLLLoader::open(const std::string& nameOrPath)
{
    m_name = nameOrPath;
    std::vector<std::string> candidates;
    if (looksLikePath(nameOrPath)) {
        candidates.push_back(nameOrPath);
    } else {
        std::string file = endsWith(nameOrPath, ".so") ? nameOrPath : nameOrPath + ".so";
        std::string dir = BinaryDirectory();
        candidates.push_back(dir + "/" + file);
        candidates.push_back(dir + "/../lib/" + file);
    }
    std::string errors;
    for (const std::string& c : candidates) {
        // RTLD_LOCAL: the kernels' symbols never interpose on anything else.
        void* h = dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (h) {
            m_handle = h;
            char resolved[4096];
            m_path = realpath(c.c_str(), resolved) ? resolved : c;
            m_error.clear();
            return;
        }
        // dlerror describes the latest failure only, so it is read after each attempt and the
        // reasons for both candidates are collected.
        const char* e = dlerror();
        errors += (errors.empty() ? "" : "; ") + std::string(e ? e : c.c_str());
    }
    m_error = "kernel library " + nameOrPath + " not found: " + errors;
}

K3ProcessFunc CDLLLoader::GetProcessFunc(const char* decoratedName) const
{
    if (!m_handle || !decoratedName)
        return nullptr;
    std::string name = Undecorate(decoratedName);
    void* sym = dlsym(m_handle, name.c_str());
    return reinterpret_cast<K3ProcessFunc>(sym);
}
