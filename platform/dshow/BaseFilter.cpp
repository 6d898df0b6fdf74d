// BaseFilter.cpp - filter state, graph membership, pin lookup.
#include "dshow/BaseFilter.h"

#include "com/ComApi.h"

// Implements the general part of a DirectShow filter: state changes, graph membership, pin lookup
// and pin enumeration. The derived class supplies the lock, and the pins through GetPinCount and
// GetPin. Pause and Stop walk those pins to activate or deactivate the connected ones, and Run
// goes through Pause when the filter is stopped. JoinFilterGraph stores the graph and its event
// sink, which ReconnectPin and NotifyEvent later use. Neither pointer carries a reference, so both
// must stay valid until JoinFilterGraph is called again with null.
void CopyWideName(WCHAR* target, size_t capacity, const std::u16string& source)
{
    if (!target || capacity == 0)
        return;
    // One place is kept for the terminator: with capacity 4, "Input" is stored as "Inp". The zero
    // check above keeps capacity - 1 from wrapping.
    const size_t n = std::min(source.size(), capacity - 1);
    std::memcpy(target, source.data(), n * sizeof(WCHAR));
    target[n] = 0;
}

CBaseFilter::CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT* phr)
    : CUnknown(name, outer, phr), m_pLock(lock), m_clsid(clsid)
{
}

CBaseFilter::~CBaseFilter() = default;

// Each cast picks the base whose vtable the caller expects, since ppv carries no type.
// GetInterface adds the reference through the owner, so an aggregated filter counts on its outer
// object.
HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IBaseFilter)
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    if (riid == IID_IMediaFilter)
        return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    if (riid == IID_IPersist)
        return GetInterface(static_cast<IPersist*>(static_cast<IBaseFilter*>(this)), ppv);
    if (riid == IID_IAMovieSetup)
        return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseFilter::GetClassID(CLSID* pClsID)
{
    if (!pClsID)
        return E_POINTER;
    *pClsID = m_clsid;
    return S_OK;
}

HRESULT CBaseFilter::Stop()
{
    CAutoLock lock(m_pLock);
    HRESULT result = S_OK;
    if (m_State != State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Inactive();
                // Keeps the first failure but goes on, so that one failing pin does not leave the
                // later ones active; the state becomes stopped either way.
                if (FAILED(hr) && SUCCEEDED(result))
                    result = hr;
            }
        }
    }
    m_State = State_Stopped;
    return result;
}

HRESULT CBaseFilter::Pause()
{
    CAutoLock lock(m_pLock);
    // Coming from running, only the state changes, as the pins are already active.
    if (m_State == State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Active();
                if (FAILED(hr)) {
                    // Undoes the activation of the pins before i: if pin 2 fails, pins 0 and 1 are
                    // deactivated. m_State has not been touched yet and stays stopped.
                    for (int j = 0; j < i; ++j) {
                        CBasePin* done = GetPin(j);
                        if (done && done->IsConnected())
                            done->Inactive();
                    }
                    return hr;
                }
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME tStart)
{
    // Pause takes the same lock again below, which works because CCritSec is recursive.
    CAutoLock lock(m_pLock);
    m_tStart = tStart;
    if (m_State == State_Stopped) {
        // Pause is virtual: a derived filter's start-up runs on this road too.
        const HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    m_State = State_Running;
    return S_OK;
}

// Stop, Pause and Run finish their work before they return, so there is nothing to wait for and
// the timeout is ignored.
HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* pState)
{
    if (!pState)
        return E_POINTER;
    *pState = m_State;
    return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = new CEnumPins(this);
    // The enumerator is born with a count of 1, which is the caller's reference.
    return S_OK;
}

HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** ppPin)
{
    if (!id || !ppPin)
        return E_POINTER;
    *ppPin = nullptr;
    const std::u16string wanted(id);
    for (int i = 0; i < GetPinCount(); ++i) {
        CBasePin* pin = GetPin(i);
        if (pin && wanted == pin->Name()) {
            *ppPin = pin;
            pin->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo)
{
    if (!pInfo)
        return E_POINTER;
    CopyWideName(pInfo->achName, MAX_FILTER_NAME, m_name);
    pInfo->pGraph = m_pGraph;
    if (m_pGraph)
        m_pGraph->AddRef();
    return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR name)
{
    CAutoLock lock(m_pLock);
    m_pGraph = pGraph;
    m_pSink = nullptr;
    if (pGraph) {
        // Keep the graph's event sink without a reference: the graph holds
        // us, a reference back would keep both alive forever.
        IMediaEventSink* sink = nullptr;
        if (SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink) {
            m_pSink = sink;
            sink->Release();
        }
        m_name = name ? name : u"";
    } else {
        m_name.clear();
    }
    return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

HRESULT CBaseFilter::Register() { return DShowNotImplemented("IAMovieSetup::Register"); }

HRESULT CBaseFilter::Unregister() { return DShowNotImplemented("IAMovieSetup::Unregister"); }

HRESULT CBaseFilter::NotifyEvent(long eventCode, LONG_PTR param1, LONG_PTR param2)
{
    IMediaEventSink* sink = m_pSink;
    if (!sink)
        return E_NOTIMPL;
    return sink->Notify(eventCode, param1, param2);
}

HRESULT CBaseFilter::ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* pmt)
{
    if (!m_pGraph)
        return E_NOINTERFACE;
    return pmt ? m_pGraph->ReconnectEx(pPin, pmt) : m_pGraph->Reconnect(pPin);
}

// --- CEnumPins --------------------------------------------------------------------

CEnumPins::CEnumPins(CBaseFilter* filter) : m_pFilter(filter)
{
    // The list holds plain pin pointers; this reference keeps the filter, and with it the pins,
    // alive.
    m_pFilter->AddRef();
    for (int i = 0; i < filter->GetPinCount(); ++i)
        if (CBasePin* pin = filter->GetPin(i))
            m_pins.push_back(pin);
}

// m_cRef is not copied: a clone starts with its own count of 1, but at the same position.
CEnumPins::CEnumPins(const CEnumPins& other) : IEnumPins(), m_pFilter(other.m_pFilter), m_pins(other.m_pins), m_pos(other.m_pos)
{
    m_pFilter->AddRef();
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

HRESULT CEnumPins::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumPins) {
        *ppv = static_cast<IEnumPins*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CEnumPins::AddRef() { return ++m_cRef; }

ULONG CEnumPins::Release()
{
    // Kept in a local because the member is gone after the delete.
    const ULONG left = --m_cRef;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CEnumPins::Next(ULONG count, IPin** ppPins, ULONG* pFetched)
{
    if (!ppPins || (count > 1 && !pFetched))
        return E_POINTER;
    ULONG fetched = 0;
    while (fetched < count && m_pos < m_pins.size()) {
        ppPins[fetched] = m_pins[m_pos++];
        ppPins[fetched]->AddRef();
        ++fetched;
    }
    if (pFetched)
        *pFetched = fetched;
    // With three pins, Next(2) returns S_OK, and a second Next(2) hands over one pin and returns
    // S_FALSE.
    return fetched == count ? S_OK : S_FALSE;
}

HRESULT CEnumPins::Skip(ULONG count)
{
    // m_pos never exceeds the size, so the subtraction cannot wrap, while m_pos + count might for
    // a huge count.
    if (m_pins.size() - m_pos < count) {
        m_pos = m_pins.size();
        return S_FALSE;
    }
    m_pos += count;
    return S_OK;
}

HRESULT CEnumPins::Reset()
{
    m_pos = 0;
    return S_OK;
}

HRESULT CEnumPins::Clone(IEnumPins** ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = new CEnumPins(*this);
    return S_OK;
}
