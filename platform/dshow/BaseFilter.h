// BaseFilter.h - CBaseFilter: a COM filter object with its pins, its state
// (stopped, paused, running) and its place in a filter graph; the simple pin
// enumerator it hands out.
//
// State changes come from the graph on a host thread, under the filter lock
// (m_pLock, which the deriving class owns). Going from stopped to paused
// activates every connected pin (output pins commit their allocators); going
// back to stopped deactivates them.
#ifndef K3_PLATFORM_DSHOW_BASE_FILTER_H
#define K3_PLATFORM_DSHOW_BASE_FILTER_H

#include "dshow/BasePin.h"

#include <atomic>
#include <string>
#include <vector>

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
public:
    // lock: the filter lock, owned by the deriving class and outliving us;
    // clsid: what GetClassID answers.
    CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT* phr = nullptr);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    // IBaseFilter, IMediaFilter, IPersist, IAMovieSetup and IUnknown; a
    // derived class answers its own interfaces and calls this for the rest.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPersist [any thread]
    HRESULT GetClassID(CLSID* pClsID) override;
    // IMediaFilter [host thread]
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME tStart) override;
    HRESULT GetState(DWORD msTimeout, FILTER_STATE* pState) override;
    // IBaseFilter [host thread]
    HRESULT EnumPins(IEnumPins** ppEnum) override;
    // The pin whose name is id (AddRef'd), VFW_E_NOT_FOUND else.
    HRESULT FindPin(LPCWSTR id, IPin** ppPin) override;
    // The name given at JoinFilterGraph and the graph, AddRef'd.
    HRESULT QueryFilterInfo(FILTER_INFO* pInfo) override;
    HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR name) override;
    HRESULT QueryVendorInfo(LPWSTR* pVendorInfo) override;
    // IAMovieSetup: registration goes through the module's DllRegisterServer.
    HRESULT Register() override;
    HRESULT Unregister() override;

    // The pins, numbered from 0; they live as long as the filter.
    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;

    // [any thread] Sends an event to the graph (EC_COMPLETE, EC_ERRORABORT, ...);
    // E_NOTIMPL when the filter is in no graph.
    HRESULT NotifyEvent(long eventCode, LONG_PTR param1, LONG_PTR param2);
    // [host thread] Asks the graph to reconnect pPin (with pmt when given).
    HRESULT ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* pmt);

    FILTER_STATE State() const { return m_State; }
    bool IsStopped() const { return m_State == State_Stopped; }
    bool IsActive() const { return m_State != State_Stopped; }
    IFilterGraph* GetFilterGraph() const { return m_pGraph; }

protected:
    std::atomic<FILTER_STATE> m_State{State_Stopped};
    CCritSec* const m_pLock;
    IFilterGraph* m_pGraph = nullptr;    // not AddRef'd: the graph owns us
    IMediaEventSink* m_pSink = nullptr;  // the graph's, not AddRef'd
    std::u16string m_name;
    CLSID m_clsid;
    REFERENCE_TIME m_tStart = 0;
};

// A snapshot of a filter's pins; holds the filter alive.
class CEnumPins final : public IEnumPins {
public:
    explicit CEnumPins(CBaseFilter* filter);
    CEnumPins(const CEnumPins& other);
    ~CEnumPins();

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Next(ULONG count, IPin** ppPins, ULONG* pFetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumPins** ppEnum) override;

private:
    std::atomic<ULONG> m_cRef{1};
    CBaseFilter* m_pFilter;
    std::vector<IPin*> m_pins;
    size_t m_pos = 0;
};

// Copies a UTF-16 name into a fixed buffer, cut to capacity - 1 characters.
void CopyWideName(WCHAR* target, size_t capacity, const std::u16string& source);

#endif // K3_PLATFORM_DSHOW_BASE_FILTER_H
