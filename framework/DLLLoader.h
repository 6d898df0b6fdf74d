// DLLLoader.h - opens the kernel library that suits the processor and hands
// out its process functions.
#ifndef K3_FRAMEWORK_DLL_LOADER_H
#define K3_FRAMEWORK_DLL_LOADER_H

#include "K3Kernel.h"

#include <mutex>
#include <string>

class CDLLLoader {
public:
    // The library name for this processor: "k3dsp_linux_p4a" (flush-to-zero and
    // denormals-are-zero) when it has SSE2 and its MXCSR mask allows DAZ,
    // "k3dsp_linux_athlon4" (flush-to-zero) when it has SSE, else
    // "k3dsp_linux_generic" (input offset).
    static std::string ChooseLibraryName();

    // The process-wide loader: opens, on first use, the library named by the
    // environment variable K3_KERNEL_LIBRARY (a library name such as
    // k3dsp_linux_generic_mc, or a path) or else ChooseLibraryName(). The
    // library stays loaded for the life of the process, so function pointers
    // handed out never dangle. When the library chosen for the processor is
    // missing, the next class down (FTZ, then offset) is tried. Any thread.
    static CDLLLoader& Shared();

    // A loader for one named library (name or path), for tests and tools.
    explicit CDLLLoader(const std::string& nameOrPath);
    ~CDLLLoader();
    CDLLLoader(const CDLLLoader&) = delete;
    CDLLLoader& operator=(const CDLLLoader&) = delete;

    // "_K3SHproc@40" -> the library's export K3SHproc; the undecorated name is
    // accepted too. Null when the library did not open or lacks the export.
    // Any thread.
    K3ProcessFunc GetProcessFunc(const char* decoratedName) const;

    bool IsLoaded() const { return m_handle != nullptr; }
    // The name asked for, the file actually opened (empty if none), and why
    // opening failed (empty on success).
    const std::string& GetLibraryName() const { return m_name; }
    const std::string& GetLibraryPath() const { return m_path; }
    const std::string& GetError() const { return m_error; }

    // The directory of the binary that holds the loader (the module or an
    // executable), where kernel libraries are looked up first; "../lib" from
    // there is tried next.
    static std::string BinaryDirectory();
    // "_K3SHproc@40" -> "K3SHproc".
    static std::string Undecorate(const char* decoratedName);

private:
    void open(const std::string& nameOrPath);

    void* m_handle = nullptr;
    std::string m_name;
    std::string m_path;
    std::string m_error;
};

#endif // K3_FRAMEWORK_DLL_LOADER_H
