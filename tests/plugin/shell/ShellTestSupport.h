// ShellTestSupport.h - the K3 module as a host meets it: the built K3.so is
// registered into a throw-away registry and every filter object is created by
// class ID through activation. One registry file serves the whole test
// process, because the module keeps its own registry connection open.
#ifndef K3_TESTS_SHELL_SUPPORT_H
#define K3_TESTS_SHELL_SUPPORT_H

#include "Algorithm.h"
#include "IGetPlugInCore.h"
#include "K3ClassIds.h"
#include "com/ComApi.h"
#include "com/Guid.h"
#include "dshow/DShowInterfaces.h"
#include "dshow/MediaType.h"
#include "dshow/StaticFilterPreset.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace shelltest {

using PFN_DllRegisterServer = HRESULT (*)();
using PFN_DllGetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
using PFN_AdditionalInfoRegister = int (*)(HWND, HINSTANCE, LPSTR, int);
using PFN_CallDllFX = int (*)(HWND, HINSTANCE, LPSTR);

// The module's exports, resolved once from the same file activation opens.
struct Module {
    void* handle = nullptr;
    PFN_DllGetClassObject getClassObject = nullptr;
    PFN_DllRegisterServer canUnloadNow = nullptr;
    PFN_DllRegisterServer registerServer = nullptr;
    PFN_DllRegisterServer unregisterServer = nullptr;
    PFN_AdditionalInfoRegister additionalInfo = nullptr;
    PFN_CallDllFX callAdditionalInfo = nullptr;
};
const Module& module();

// The module path written as InprocServer32.
std::string modulePath();

// All twelve class IDs in table order.
extern const CLSID* const kClassIds[12];

// A COM pointer that releases what it holds.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(T* p) : p_(p) {}
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ComPtr& operator=(ComPtr&& o) noexcept
    {
        if (this != &o) {
            reset();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    ~ComPtr() { reset(); }
    void reset()
    {
        if (p_)
            p_->Release();
        p_ = nullptr;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void** out()
    {
        reset();
        return reinterpret_cast<void**>(&p_);
    }

private:
    T* p_ = nullptr;
};

template <class T>
ComPtr<T> query(IUnknown* object, REFIID iid)
{
    ComPtr<T> p;
    if (object == nullptr || FAILED(object->QueryInterface(iid, p.out())))
        return ComPtr<T>();
    return p;
}

// A filter object of the class, created through activation.
ComPtr<IBaseFilter> createFilter(REFCLSID clsid, HRESULT* result = nullptr);
// The algorithm behind a filter (through IGetPlugInCore).
cALGORITHM* algorithmOf(IUnknown* filter);

// Registry reading: a value's type and bytes, or nothing.
struct RegValue {
    DWORD type = 0;
    std::vector<uint8_t> bytes;
    std::string text() const { return std::string(bytes.begin(), bytes.end()); }
    uint32_t dword() const;
};
std::optional<RegValue> readValue(HKEY root, const std::string& key, const char* name);
bool keyExists(HKEY root, const std::string& key);
std::string filterKey(REFCLSID clsid);
std::string clsidKey(REFCLSID clsid);

// One run of a stream: in-memory source -> filter -> in-memory sink, in a
// fresh graph that is torn down afterwards (the filter survives for the next).
struct StreamRun {
    HRESULT hr = E_FAIL;
    std::vector<uint8_t> bytes;  // everything the sink received, in order
    std::vector<long> lengths;   // data length of every sample it received
    int endOfStream = 0;
};
struct StreamOptions {
    StreamOptions() = default;
    StreamOptions(std::vector<long> s, std::set<size_t> d) : schedule(std::move(s)), discontinuities(std::move(d)) {}

    std::vector<long> schedule;            // bytes per sample; empty: one sample
    std::set<size_t> discontinuities;      // sample indexes flagged (besides the first)
    // The sink refuses every sample from this index on with `failWith`.
    size_t failFrom = SIZE_MAX;
    HRESULT failWith = E_FAIL;
    // Called on the streaming thread as each sample reaches the sink (index in
    // arrival order, the sink's input pin), before the sink keeps it: what a
    // host does between buffers, or a downstream that changes under the filter.
    std::function<void(size_t index, IPin* sinkPin)> onSample;
    // Called on the test's thread once the graph is connected, before it runs
    // (the sink's input pin): where a test takes what it will need from the
    // pins while no stream holds their locks.
    std::function<void(IPin* sinkPin)> onConnected;
};
StreamRun streamThrough(IBaseFilter* filter, const WAVEFORMATEX& wfx, const std::vector<uint8_t>& data,
                        const StreamOptions& options = {});

WAVEFORMATEX floatFormat(WORD channels, DWORD rate = 44100);
WAVEFORMATEX pcm16Format(WORD channels, DWORD rate = 44100);

// The kernel of `filter` run directly over `data` in one block with fresh
// initial states and the filter's current coefficients: what the previous
// layers compute for the stream without any shell in between.
std::vector<uint8_t> kernelReference(IUnknown* filter, const WAVEFORMATEX& wfx, std::vector<uint8_t> data);

// Random interleaved samples: floats in [-0.9, 0.9] or int16 in [-20000, 20000].
std::vector<uint8_t> randomFloats(size_t count, uint32_t seed);
std::vector<uint8_t> randomPcm16(size_t count, uint32_t seed);

// Registers the module afresh (unregister first, so no value of an earlier
// test survives).
void reregister();

// Sets or removes the HKEY_LOCAL_MACHINE "DXDelayCompensation" value; new
// filter objects read it when they are created.
void setDelayCompensationSwitch(std::optional<uint32_t> value);

} // namespace shelltest

#endif // K3_TESTS_SHELL_SUPPORT_H
