// cBaseAmShell.h - the host-facing half of a K3 filter object: persistence,
// factory presets, property pages, the native processing shell and the
// hand-over of the processing core. The filter half (cZerlaInPlace) derives
// from this and from the in-place transform filter, and owns identity:
// QueryInterface, AddRef and Release of every interface here go to it.
#ifndef K3_PLUGIN_SHELL_CBASEAMSHELL_H
#define K3_PLUGIN_SHELL_CBASEAMSHELL_H

#include "HostAccess.h"
#include "HostInterfaces.h"
#include "IGetPlugInCore.h"

#include "Algorithm.h"
#include "NspShell.h"
#include "com/Unknown.h"
#include "dshow/PersistStream.h"
#include "dshow/StaticFilterPreset.h"

#include <cstdint>
#include <vector>

class cBaseAmShell : public ISpecifyPropertyPages,
                     public CPersistStream,
                     public cNspShell,
                     public IStaticFilterPreset,
                     public IGetPlugInCore,
                     public HostAccess,
                     public ZerlaSystem,
                     public ZerlaAlgorithmAccess,
                     public DirectProcessor,
                     public TdmSupport,
                     public TdmAutomation,
                     public CZerlaSoftSynth,
                     public CCritSec {
public:
    // algorithm: finished by the component factory; owned by the most derived
    // filter object (AmShell), which destroys it.
    cBaseAmShell(cALGORITHM* algorithm, uint32_t componentCode, REFCLSID createdAs, HRESULT* phr);
    ~cBaseAmShell() override;

    cALGORITHM* GetAlgorithm() const { return m_pAlgorithm; }

    // ISpecifyPropertyPages [host thread]: the one page class, in a
    // CoTaskMemAlloc block the caller frees (E_OUTOFMEMORY, E_POINTER).
    HRESULT GetPages(CAUUID* pPages) override;

    // IStaticFilterPreset [host thread]
    // The factory presets offered for this component, at most 40.
    HRESULT GetPresetCount(int* count) override;
    // 0, or -1 for an index outside 0..count-1, a null buffer (after a message
    // box) or a nameless preset. The name is cut to capacity - 1 characters.
    HRESULT GetPresetName(int index, char16_t* name, int capacity) override;
    // Loads the preset into the active setup and installs the coefficients;
    // E_INVALIDARG for an index outside 0..count-1.
    HRESULT LoadPreset(int index) override;

    // IGetPlugInCore (see IGetPlugInCore.h)
    HRESULT GetPlugInCore(SPlugInCore* core) override;
    uint32_t GetComponentCode() override { return m_ComponentCode; }
    HRESULT GetDSPReqRes(void* request) override;
    HRESULT SetBypass(short bypass) override; // IZerlaSystem's too

    // ShellSite (ShellSite.cpp): what the host interfaces forward to.
    cALGORITHM* SiteAlgorithm() override { return m_pAlgorithm; }
    cNspShell& SiteNative() override { return *this; }
    CZerlaControls* SiteControls() override;
    CZerlaTool* SiteTool() override;
    CCritSec& SiteLock() override { return *this; }
    IZerlaAlgorithm* SiteAlgorithmAccess() override { return this; }

    // IPersistStream::GetClassID (IPersist of the filter answers the same):
    // the class the object was created as. [any thread]
    HRESULT GetClassID(CLSID* pClassID) override;

    // cNspShell: every parameter change the framework makes marks the
    // persistent state dirty. [thread of the change] Returns 1.
    long NotifyParamChange() override;

    // Tells the control panel, when open, that the stream state or the
    // processing core changed. [any thread]
    void NotifyWindow();

protected:
    // CPersistStream [host thread]. A successful Load leaves the object
    // clean (the base class's rule, kept on purpose): a project the host has
    // just opened has nothing to save, though the load changed parameters.
    int GetSoftwareVersion() override { return 2; }
    int SizeMax() override;
    HRESULT WriteToStream(IStream* pStream) override;
    HRESULT ReadFromStream(IStream* pStream) override;

    // Binds the algorithm for native processing the first time a host asks
    // for an interface that implies streaming. E_ACCESSDENIED from the
    // framework refuses the query; other answers are ignored as the hosts do.
    HRESULT RelocateIfNative();

    // Keeps the state block as a (re)start left it, for the restart below.
    // Call under cLock, right after InitAlg(true). [host or streaming thread]
    void KeepRestartStates();
    // Call under cLock after every kernel call, on every road that calls the
    // kernel. [streaming thread, or a host's processing thread]
    //
    // One NaN or infinite input sample reaches the filter histories, and from
    // there every later output sample of both channels is NaN, to the end of
    // the stream. So when a state word other than a meter is not finite, the
    // states go back to what the last (re)start gave them, saved copy too,
    // and the loss ends with the buffer that held the bad sample. The meter
    // words are set to +infinity: the meters show the non-finite output as an
    // over. Looks at a few state words, never at the samples.
    void RestartStatesIfNotFinite()
    {
        if (!statesFinite())
            restartStates();
    }

    cALGORITHM* m_pAlgorithm;
    const uint32_t m_ComponentCode;
    const CLSID m_CreatedAs;
    CLSID m_PropertyPageClsid;

    // The kernel's channel records: input left/right, output left/right.
    ZerlaSoundBuf m_In[2];
    ZerlaSoundBuf m_Out[2];
    // Time of the next buffer in 100 ns units, for samples without times.
    REFERENCE_TIME m_FilterClock = 0;

private:
    HRESULT readChunkBody(IStream* pStream);
    HRESULT readStatesBody(IStream* pStream);
    bool isMeterWord(long word) const { return word == m_MeterWords[0] || word == m_MeterWords[1]; }
    bool statesFinite();
    void restartStates();

    // The states after the last (re)start; sized at construction, so taking
    // them on the streaming thread allocates nothing.
    std::vector<uint32_t> m_RestartStates;
    // The state words the meters read (-1: none).
    long m_MeterWords[2] = {-1, -1};
};

#endif // K3_PLUGIN_SHELL_CBASEAMSHELL_H
