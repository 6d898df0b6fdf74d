// BasePin.cpp - connection, agreement, the input transport and delivery.
#include "dshow/BasePin.h"

#include "dshow/BaseFilter.h"
#include "dshow/MemAllocator.h"

#include <algorithm>

namespace {

// The types a pin proposes, read from its GetMediaType at each Next.
class CEnumMediaTypes final : public IEnumMediaTypes {
public:
    // The pin's AddRef counts on its filter, so an outstanding enumerator keeps both the filter
    // and the pin alive until the destructor's Release.
    CEnumMediaTypes(CBasePin* pin, ULONG position) : m_pPin(pin), m_pos(position) { m_pPin->AddRef(); }
    ~CEnumMediaTypes() { m_pPin->Release(); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IEnumMediaTypes) {
            *ppv = static_cast<IEnumMediaTypes*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_cRef; }
    ULONG Release() override
    {
        // The new count is kept in a local because m_cRef no longer exists once the object has
        // deleted itself.
        const ULONG left = --m_cRef;
        if (left == 0)
            delete this;
        return left;
    }
    // Hands out up to count types from the current position, each a separate allocation that the
    // caller frees with DeleteMediaType. If the pin proposes two types, Next(3) from the start
    // stores two, sets *pFetched to 2 and returns S_FALSE.
    HRESULT Next(ULONG count, AM_MEDIA_TYPE** ppTypes, ULONG* pFetched) override
    {
        if (!ppTypes || (count > 1 && !pFetched))
            return E_POINTER;
        ULONG fetched = 0;
        while (fetched < count) {
            CMediaType mt;
            if (m_pPin->GetMediaType(static_cast<int>(m_pos), &mt) != S_OK)
                break;
            AM_MEDIA_TYPE* copy = CreateMediaType(&mt);
            // A failed copy ends the batch before m_pos moves, so the same type is offered again
            // by the following call.
            if (!copy)
                break;
            ppTypes[fetched++] = copy;
            ++m_pos;
        }
        if (pFetched)
            *pFetched = fetched;
        return fetched == count ? S_OK : S_FALSE;
    }
    // Moves the position first and then probes the last type skipped, not the next one. From
    // position 0, Skip(2) leaves m_pos at 2 and asks for position 1, so a pin with exactly two
    // types still answers S_OK. The position stays moved on S_FALSE too.
    HRESULT Skip(ULONG count) override
    {
        m_pos += count;
        CMediaType mt;
        return m_pPin->GetMediaType(static_cast<int>(m_pos) - 1, &mt) == S_OK ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_pos = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumMediaTypes** ppEnum) override
    {
        if (!ppEnum)
            return E_POINTER;
        *ppEnum = new CEnumMediaTypes(m_pPin, m_pos);
        // The clone starts at this enumerator's position and then advances independently. It is
        // born with one reference, which belongs to the caller.
        return S_OK;
    }

private:
    // Starts at 1, so whoever creates the enumerator can pass the pointer on without a further
    // AddRef.
    std::atomic<ULONG> m_cRef{1};
    CBasePin* m_pPin;
    ULONG m_pos;
};

// A refusal of CheckMediaType as the connection reports it.
HRESULT refusal(HRESULT hr)
{
    // A success code such as S_FALSE also counts as a refusal and must be replaced, or the caller
    // would take a connection that was never made for a good one. Generic failures become the
    // specific code, and other errors pass through unchanged.
    return (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
}

} // namespace

// --- CBasePin ---------------------------------------------------------------------

CBasePin::CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT*, LPCWSTR pinName,
                   PIN_DIRECTION dir)
    : m_pObjectName(objectName), m_name(pinName ? pinName : u""), m_pFilter(filter), m_pLock(lock), m_dir(dir)
{
}

CBasePin::~CBasePin()
{
    // A filter going away while connected: the graph normally disconnects first.
    if (m_Connected)
        m_Connected->Release();
}

HRESULT CBasePin::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPin) {
        *ppv = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// The pin has no count of its own; a reference to it is a reference to the filter.
ULONG CBasePin::AddRef() { return m_pFilter->AddRef(); }

ULONG CBasePin::Release() { return m_pFilter->Release(); }

bool CBasePin::IsStopped() const { return m_pFilter->IsStopped(); }

// Holds the lock for the whole negotiation, including the calls into the peer. A null pmt leaves
// the choice of type entirely to the two pins' proposals.
HRESULT CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt)
{
    if (!pReceivePin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    if (pmt) {
        const CMediaType wanted(*pmt);
        return AgreeMediaType(pReceivePin, &wanted);
    }
    return AgreeMediaType(pReceivePin, nullptr);
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt)
{
    // A complete type gets exactly one attempt and its result is final. A null or partial type
    // goes on to the enumerations, where a partial one serves as a filter.
    if (pmt && !pmt->IsPartiallySpecified())
        return AttemptConnection(pReceivePin, pmt);

    // The receiving pin's proposals first, then ours.
    HRESULT lastFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    IEnumMediaTypes* theirs = nullptr;
    if (SUCCEEDED(pReceivePin->EnumMediaTypes(&theirs)) && theirs) {
        const HRESULT hr = TryMediaTypes(pReceivePin, pmt, theirs);
        theirs->Release();
        if (SUCCEEDED(hr))
            return hr;
        // VFW_E_NO_ACCEPTABLE_TYPES is not recorded, so a more telling error survives. If the
        // peer's list ends in VFW_E_TYPE_NOT_ACCEPTED and ours is empty, the caller gets
        // VFW_E_TYPE_NOT_ACCEPTED.
        if (hr != VFW_E_NO_ACCEPTABLE_TYPES)
            lastFailure = hr;
    }
    IEnumMediaTypes* ours = nullptr;
    if (SUCCEEDED(EnumMediaTypes(&ours)) && ours) {
        const HRESULT hr = TryMediaTypes(pReceivePin, pmt, ours);
        ours->Release();
        if (SUCCEEDED(hr))
            return hr;
        if (hr != VFW_E_NO_ACCEPTABLE_TYPES)
            lastFailure = hr;
    }
    return lastFailure;
}

// Tries candidates in the order of the enumerator until one connects. When the list runs out it
// returns the error of the last attempt, or VFW_E_NO_ACCEPTABLE_TYPES if no candidate got as far
// as an attempt.
HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* partial, IEnumMediaTypes* pEnum)
{
    HRESULT lastFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* candidate = nullptr;
        ULONG fetched = 0;
        if (pEnum->Next(1, &candidate, &fetched) != S_OK || fetched != 1 || !candidate)
            return lastFailure;
        const CMediaType mt(*candidate);
        // The local copy is complete by now, so the enumerator's block can be freed here once for
        // all the paths below.
        DeleteMediaType(candidate);
        if (partial && !mt.MatchesPartial(partial))
            continue;
        const HRESULT hr = AttemptConnection(pReceivePin, &mt);
        if (SUCCEEDED(hr))
            return hr;
        lastFailure = hr;
    }
}

// Makes one full try with one type. Each failure path undoes what was set up, so TryMediaTypes can
// call it again with the next candidate from a clean start.
HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt)
{
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        // Needed even though the check failed, because an override may have acquired something
        // before it refused.
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    if (hr != S_OK) {
        BreakConnect();
        return refusal(hr);
    }
    // The peer is stored and referenced before the type is set, so overrides of SetMediaType and
    // CompleteConnect already see the pin as connected.
    m_Connected = pReceivePin;
    m_Connected->AddRef();
    hr = SetMediaType(pmt);
    if (SUCCEEDED(hr)) {
        hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(pReceivePin);
            if (SUCCEEDED(hr))
                return S_OK;
            // The peer has completed its side by now and must be told to drop it. When
            // ReceiveConnection itself fails this is not called, since a CBasePin peer has then
            // already cleared its own state.
            pReceivePin->Disconnect();
        }
    }
    ClearConnection();
    return hr;
}

// The accepting half of AttemptConnection, run by the connecting pin. It takes or refuses the
// single type offered and proposes nothing itself; the connector moves on to another candidate
// after a refusal.
HRESULT CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt)
{
    if (!pConnector || !pmt)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    const CMediaType mt(*pmt);
    hr = CheckMediaType(&mt);
    if (hr != S_OK) {
        BreakConnect();
        return refusal(hr);
    }
    m_Connected = pConnector;
    m_Connected->AddRef();
    hr = SetMediaType(&mt);
    if (SUCCEEDED(hr))
        hr = CompleteConnect(pConnector);
    if (FAILED(hr))
        ClearConnection();
    return hr;
}

// Shared by failed attempts and Disconnect. BreakConnect runs first, while m_Connected is still
// valid, so an override can still reach the peer. The type is freed and reset last, which leaves
// the pin ready for another connection.
void CBasePin::ClearConnection()
{
    BreakConnect();
    if (m_Connected) {
        m_Connected->Release();
        m_Connected = nullptr;
    }
    FreeMediaType(m_mt);
    m_mt.InitMediaType();
}

HRESULT CBasePin::Disconnect()
{
    CAutoLock lock(m_pLock);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    // Disconnecting an unconnected pin is harmless and reported as S_FALSE, which still passes a
    // SUCCEEDED test.
    if (!m_Connected)
        return S_FALSE;
    ClearConnection();
    return S_OK;
}

// On success the caller owns a reference to the peer and must release it. When unconnected, *ppPin
// is set to null along with the error.
HRESULT CBasePin::ConnectedTo(IPin** ppPin)
{
    if (!ppPin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *ppPin = m_Connected;
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    m_Connected->AddRef();
    return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt)
{
    if (!pmt)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!m_Connected) {
        // The structure is cleared so that the caller is not left with a stray format pointer
        // after the error.
        std::memset(pmt, 0, sizeof *pmt);
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* pInfo)
{
    if (!pInfo)
        return E_POINTER;
    pInfo->pFilter = static_cast<IBaseFilter*>(m_pFilter);
    // This reference passes to the caller, who must release pInfo->pFilter.
    pInfo->pFilter->AddRef();
    pInfo->dir = m_dir;
    CopyWideName(pInfo->achName, MAX_PIN_NAME, m_name);
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* pDir)
{
    if (!pDir)
        return E_POINTER;
    *pDir = m_dir;
    return S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt)
{
    if (!pmt)
        return E_POINTER;
    const CMediaType mt(*pmt);
    // Every answer but S_OK becomes S_FALSE, so the reason for a refusal is not visible here.
    return CheckMediaType(&mt) == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = new CEnumMediaTypes(this, 0);
    return S_OK;
}

HRESULT CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate)
{
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = rate;
    return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) { return m_mt.Set(*pmt); }

HRESULT CBasePin::GetMediaType(int, CMediaType*) { return VFW_S_NO_MORE_ITEMS; }

// Two pins of the same direction cannot be joined. A peer that fails to report its direction is
// refused with its own error.
HRESULT CBasePin::CheckConnect(IPin* pPin)
{
    PIN_DIRECTION dir;
    const HRESULT hr = pPin->QueryDirection(&dir);
    if (FAILED(hr))
        return hr;
    return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }

HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }

HRESULT CBasePin::Active() { return S_OK; }

HRESULT CBasePin::Inactive() { return S_OK; }

// --- CBaseInputPin ----------------------------------------------------------------

CBaseInputPin::CBaseInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                             LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, phr, pinName, PINDIR_INPUT)
{
}

CBaseInputPin::~CBaseInputPin()
{
    if (m_pAllocator)
        m_pAllocator->Release();
}

HRESULT CBaseInputPin::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IMemInputPin) {
        *ppv = static_cast<IMemInputPin*>(this);
        AddRef();
        return S_OK;
    }
    // IUnknown is left to the base, so the pin returns the same identity pointer whichever of its
    // interfaces is asked.
    return CBasePin::QueryInterface(riid, ppv);
}

// Creates the allocator once and returns the same one on later calls, until NotifyAllocator
// replaces it or BreakConnect drops it. The pin keeps one reference and the caller gets another.
HRESULT CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator)
{
    if (!ppAllocator)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!m_pAllocator) {
        auto* allocator = new CMemAllocator("input pin allocator", nullptr);
        m_pAllocator = allocator;
        m_pAllocator->AddRef();
    }
    *ppAllocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL readOnly)
{
    if (!pAllocator)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    // The new allocator is referenced before the old one is released. Both may be the same object,
    // as when the output pin settles on the one GetAllocator returned, and the reverse order could
    // destroy it.
    pAllocator->AddRef();
    if (m_pAllocator)
        m_pAllocator->Release();
    m_pAllocator = pAllocator;
    m_bReadOnly = readOnly != FALSE;
    return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

// The order decides which answer wins: connection, then state, then flushing, then the error flag.
// A pin that is flushing after a runtime error therefore answers S_FALSE, not VFW_E_RUNTIME_ERROR.
HRESULT CBaseInputPin::CheckStreaming()
{
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (IsStopped() || !m_bActive)
        return VFW_E_WRONG_STATE;
    if (m_bFlushing)
        return S_FALSE;
    if (m_bRunTimeError)
        return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* pSample)
{
    if (!pSample)
        return E_POINTER;
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    AM_MEDIA_TYPE* changed = nullptr;
    // A sample carries a type only when the format changes, and that copy belongs to us. A type
    // equal to the current one is ignored, so SetMediaType runs only for a real change.
    if (pSample->GetMediaType(&changed) == S_OK && changed) {
        const CMediaType mt(*changed);
        DeleteMediaType(changed);
        if (mt != m_mt) {
            hr = CheckMediaType(&mt);
            if (hr != S_OK) {
                // A stream whose type we cannot carry cannot go on.
                m_bRunTimeError = true;
                m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
                return VFW_E_INVALIDMEDIATYPE;
            }
            hr = SetMediaType(&mt);
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

// Stops at the first sample not answered with S_OK and returns that answer. If the third of four
// samples gets S_FALSE, *pProcessed is 2 and the result is S_FALSE. A count of zero gives S_OK.
HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, long count, long* pProcessed)
{
    if (!pSamples || !pProcessed)
        return E_POINTER;
    *pProcessed = 0;
    HRESULT hr = S_OK;
    while (*pProcessed < count) {
        hr = Receive(pSamples[*pProcessed]);
        if (hr != S_OK)
            break;
        ++*pProcessed;
    }
    return hr;
}

HRESULT CBaseInputPin::EndOfStream() { return CheckStreaming(); }

// From here until EndFlush, CheckStreaming answers S_FALSE, which turns away both samples and end
// of stream. The flag is atomic and no lock is taken.
HRESULT CBaseInputPin::BeginFlush()
{
    m_bFlushing = true;
    return S_OK;
}

HRESULT CBaseInputPin::EndFlush()
{
    m_bFlushing = false;
    // A flush also lifts the error left by a refused type, so streaming can resume without
    // stopping the filter.
    m_bRunTimeError = false;
    return S_OK;
}

// Forgets the allocator so that the next connection negotiates afresh instead of inheriting one
// sized for the old peer.
HRESULT CBaseInputPin::BreakConnect()
{
    if (m_pAllocator) {
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

HRESULT CBaseInputPin::Active()
{
    m_bRunTimeError = false;
    m_bFlushing = false;
    // Set last, so a streaming thread that sees the pin active does not meet flags left over from
    // the previous run.
    m_bActive = true;
    return S_OK;
}

HRESULT CBaseInputPin::Inactive()
{
    m_bActive = false;
    return S_OK;
}

// --- CBaseOutputPin ---------------------------------------------------------------

CBaseOutputPin::CBaseOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                               LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, phr, pinName, PINDIR_OUTPUT)
{
}

// The base destructor cannot reach this class's BreakConnect, so the allocator and transport are
// released here, while these members still exist.
CBaseOutputPin::~CBaseOutputPin() { CBaseOutputPin::BreakConnect(); }

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin)
{
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr))
        return hr;
    IMemInputPin* transport = nullptr;
    hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&transport));
    if (FAILED(hr) || !transport)
        return VFW_E_NO_TRANSPORT;
    // Guards against holding two transports, since the check is repeated for each candidate type.
    // The reference gained from QueryInterface is kept in m_pInputPin until BreakConnect.
    if (m_pInputPin)
        m_pInputPin->Release();
    m_pInputPin = transport;
    return S_OK;
}

// Runs after the input pin has accepted the type, so the allocator is chosen and sized for the
// agreed format.
HRESULT CBaseOutputPin::CompleteConnect(IPin*)
{
    if (!m_pInputPin)
        return VFW_E_NO_TRANSPORT;
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::BreakConnect()
{
    if (m_pAllocator) {
        // Decommitted explicitly because the input pin may hold its own reference; our Release
        // alone might not shut the allocator down.
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

// Tries the input pin's allocator first and falls back to one of our own if any step with it
// fails. On success *ppAlloc owns one reference; on failure it is null.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc)
{
    if (*ppAlloc) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }
    ALLOCATOR_PROPERTIES props{0, 0, 0, 0};
    // The result is ignored on purpose: a pin that answers E_NOTIMPL leaves the zeros in place.
    // The alignment is then raised from 0 to 1, meaning no constraint.
    pPin->GetAllocatorRequirements(&props);
    if (props.cbAlign == 0)
        props.cbAlign = 1;

    IMemAllocator* alloc = nullptr;
    HRESULT hr = pPin->GetAllocator(&alloc);
    if (SUCCEEDED(hr) && alloc) {
        hr = DecideBufferSize(alloc, &props);
        if (SUCCEEDED(hr))
            hr = pPin->NotifyAllocator(alloc, FALSE);
        // The reference obtained from GetAllocator moves into *ppAlloc, so no further AddRef is
        // needed.
        if (SUCCEEDED(hr)) {
            *ppAlloc = alloc;
            return S_OK;
        }
        alloc->Release();
    }

    auto* own = new CMemAllocator("output pin allocator", nullptr);
    own->AddRef();
    alloc = own;
    // The new allocator goes through the same sizing and notification. There is no third choice,
    // so a failure here fails the connection.
    hr = DecideBufferSize(alloc, &props);
    if (SUCCEEDED(hr))
        hr = pPin->NotifyAllocator(alloc, FALSE);
    if (FAILED(hr)) {
        alloc->Release();
        return hr;
    }
    *ppAlloc = alloc;
    return S_OK;
}

// Commits the allocator so that GetDeliveryBuffer can hand out samples. An unconnected pin answers
// VFW_E_NO_ALLOCATOR, which a caller activating all its pins has to expect.
HRESULT CBaseOutputPin::Active()
{
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive()
{
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd,
                                          DWORD flags)
{
    if (!ppSample)
        return E_POINTER;
    *ppSample = nullptr;
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->GetBuffer(ppSample, pStart, pEnd, flags);
}

// Samples travel through the peer's IMemInputPin, while end of stream, flushes and segments go
// through its IPin in m_Connected. Both pointers refer to the same peer and are dropped together
// by ClearConnection.
HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample)
{
    if (!m_pInputPin)
        return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush()
{
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate)
{
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->NewSegment(tStart, tStop, rate);
}
