// IGetPlugInCore.h - the maker's hand-over of a filter's native processing
// core: a host of the same maker, linked with the same framework, reaches the
// algorithm object through it, and the kernel, coefficient and state blocks
// for processing of its own. Other hosts read parameters, meters and graph
// through IK3HostAccess and never touch the algorithm pointer.
//
// The IID is this system's own and never changes: hosts compile it in.
#ifndef K3_PLUGIN_SHELL_IGETPLUGINCORE_H
#define K3_PLUGIN_SHELL_IGETPLUGINCORE_H

#include "com/ComTypes.h"
#include "K3Kernel.h"

#include <cstdint>

class cALGORITHM;

// {96BB22ED-B503-4FBF-BEE3-0436C4415F79}
inline constexpr GUID IID_IGetPlugInCore = {0x96BB22ED, 0xB503, 0x4FBF, {0xBE, 0xE3, 0x04, 0x36, 0xC4, 0x41, 0x5F, 0x79}};

// The five words GetPlugInCore fills. Pointer-sized so that it holds on every
// build; on the 32-bit platform each is one 32-bit word.
struct SPlugInCore {
    cALGORITHM* algorithm;   // owned by the filter object; valid while it lives
    K3ProcessFunc process;   // the bound kernel, or null
    void* coefs;             // kernel coefficient block
    void* states;            // kernel state block
    uintptr_t externWord;    // first word of the ExternStruct, 0 if none
};

struct IGetPlugInCore : IUnknown {
    // [host thread] Fills *core (E_POINTER when null). S_OK when the kernel,
    // both blocks and the extern word are all set, else E_OUTOFMEMORY; the
    // record is filled either way, so that the algorithm is reachable for a
    // component that has no native kernel.
    virtual HRESULT GetPlugInCore(SPlugInCore* core) = 0;
    // [any thread] The component code the filter was registered with (the
    // Filter key's "UniqueID"), e.g. 0x4E494453 for NIDS. Not an HRESULT.
    virtual uint32_t GetComponentCode() = 0;
    // [host thread] The DSP-card resource query: not available on this
    // platform, always E_NOTIMPL.
    virtual HRESULT GetDSPReqRes(void* request) = 0;
    // [host thread] Switches the algorithm's bypass (non-zero = bypassed).
    virtual HRESULT SetBypass(short bypass) = 0;

protected:
    ~IGetPlugInCore() = default;
};

#endif // K3_PLUGIN_SHELL_IGETPLUGINCORE_H
