// FilterGraph.cpp - holding, connecting, running and waiting.
#include "dshow/FilterGraph.h"

#include <chrono>
#include <functional>

namespace {

// Calls fn for every pin of filter; stops early when fn returns false.
void forEachPin(IBaseFilter* filter, const std::function<bool(IPin*)>& fn)
{
    // The pin is released as soon as fn returns, so a callback that wants to keep it must AddRef
    // it. A filter that yields no enumerator is treated as having no pins.
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)) || !pins)
        return;
    IPin* pin = nullptr;
    ULONG fetched = 0;
    while (pins->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
        const bool more = fn(pin);
        pin->Release();
        if (!more)
            break;
    }
    pins->Release();
}

PIN_DIRECTION directionOf(IPin* pin)
{
    // A pin whose query fails without setting dir counts as an input.
    PIN_DIRECTION dir = PINDIR_INPUT;
    pin->QueryDirection(&dir);
    return dir;
}

} // namespace

CFilterGraph::CFilterGraph(HRESULT* phr) : CUnknown("filter graph", nullptr, phr) {}

// Filters are told to stop before their connections are broken. The first loop disconnects pins
// while the graph still holds every filter; only then does the second let the filters go.
// JoinFilterGraph(nullptr) precedes Release because a filter keeps its graph pointer without a
// reference and may outlive the graph if someone else holds it.
CFilterGraph::~CFilterGraph()
{
    stopLocked();
    for (Entry& e : m_filters)
        disconnectAll(e.filter);
    for (Entry& e : m_filters) {
        e.filter->JoinFilterGraph(nullptr, nullptr);
        e.filter->Release();
    }
    m_filters.clear();
}

HRESULT CFilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    // The class reaches IUnknown through both interfaces, so the cast must pick the base that
    // matches the requested one.
    if (riid == IID_IFilterGraph)
        return GetInterface(static_cast<IFilterGraph*>(this), ppv);
    if (riid == IID_IMediaEventSink)
        return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Two interface pointers to one COM object may differ, but asking it for IID_IUnknown gives the
// same pointer each time. That pointer is what indexOf compares.
IUnknown* CFilterGraph::identityOf(IUnknown* object)
{
    IUnknown* identity = nullptr;
    if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity)
        return object;
    // The reference is dropped at once, so the result is only an address to compare, meaningful
    // while someone else keeps the object alive.
    identity->Release();
    return identity;
}

int CFilterGraph::indexOf(IUnknown* object)
{
    IUnknown* identity = identityOf(object);
    for (size_t i = 0; i < m_filters.size(); ++i)
        if (m_filters[i].identity == identity)
            return static_cast<int>(i);
    return -1;
}

// QueryPinInfo hands out the filter with a reference, which is released once the index is known.
// ConnectDirect turns -1 into VFW_E_NOT_IN_GRAPH, and downstreamFirst skips such a peer.
int CFilterGraph::indexOfPinFilter(IPin* pin)
{
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info)) || !info.pFilter)
        return -1;
    const int index = indexOf(info.pFilter);
    info.pFilter->Release();
    return index;
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR name)
{
    if (!pFilter)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    // Our reference first: a new object has none yet, and the queries below
    // would otherwise take it to zero and destroy it.
    pFilter->AddRef();
    // The comparison is by identity, so a filter already held is refused even when it comes in
    // through another interface pointer.
    if (indexOf(pFilter) >= 0) {
        pFilter->Release();
        return E_INVALIDARG;
    }
    // A null or empty name becomes "Filter". With "Filter" and "Filter 1" already held, the loop
    // tries "Filter", "Filter 1", then "Filter 2" and stops there.
    std::u16string base = name && *name ? std::u16string(name) : u"Filter";
    std::u16string unique = base;
    for (int n = 1;; ++n) {
        bool taken = false;
        for (const Entry& e : m_filters)
            taken = taken || e.name == unique;
        if (!taken)
            break;
        // Appended character by character: g++ 12 at -O2 and above warns
        // falsely (-Wrestrict) on `" " + std::to_string(n)`.
        unique = base;
        unique += u' ';
        for (const char digit : std::to_string(n))
            unique += static_cast<char16_t>(digit);
    }
    // The filter joins before it is listed, so a refusal leaves only our reference to undo.
    const HRESULT hr = pFilter->JoinFilterGraph(static_cast<IFilterGraph*>(this), unique.c_str());
    if (FAILED(hr)) {
        pFilter->Release();
        return hr;
    }
    m_filters.push_back({pFilter, identityOf(pFilter), unique});
    return S_OK;
}

// A pin's Disconnect ends its own side only, so the peer is told as well. The peer must be fetched
// first, since ConnectedTo has nothing to report once the pin is disconnected.
void CFilterGraph::disconnectAll(IBaseFilter* filter)
{
    forEachPin(filter, [](IPin* pin) {
        IPin* peer = nullptr;
        if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
            peer->Disconnect();
            peer->Release();
        }
        pin->Disconnect();
        return true;
    });
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* pFilter)
{
    if (!pFilter)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped)
        return VFW_E_NOT_STOPPED;
    const int index = indexOf(pFilter);
    if (index < 0)
        return VFW_E_NOT_FOUND;
    // A copy, because erase destroys the element while the graph's reference is still needed for
    // the two calls that follow.
    Entry entry = m_filters[static_cast<size_t>(index)];
    disconnectAll(entry.filter);
    m_filters.erase(m_filters.begin() + index);
    entry.filter->JoinFilterGraph(nullptr, nullptr);
    entry.filter->Release();
    return S_OK;
}

HRESULT CFilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** ppFilter)
{
    if (!name || !ppFilter)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    *ppFilter = nullptr;
    for (const Entry& e : m_filters) {
        if (e.name == name) {
            *ppFilter = e.filter;
            e.filter->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT CFilterGraph::ConnectDirect(IPin* pOut, IPin* pIn, const AM_MEDIA_TYPE* pmt)
{
    if (!pOut || !pIn)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped)
        return VFW_E_NOT_STOPPED;
    if (indexOfPinFilter(pOut) < 0 || indexOfPinFilter(pIn) < 0)
        return VFW_E_NOT_IN_GRAPH;
    if (directionOf(pOut) != PINDIR_OUTPUT || directionOf(pIn) != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    return connectAndSettle(pOut, pIn, pmt);
}

HRESULT CFilterGraph::Reconnect(IPin* pPin) { return ReconnectEx(pPin, nullptr); }

HRESULT CFilterGraph::ReconnectEx(IPin* pPin, const AM_MEDIA_TYPE* pmt)
{
    if (!pPin)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped)
        return VFW_E_NOT_STOPPED;
    if (m_connecting > 0) {
        // Reconnecting now would take the other filter's pin lock inside the
        // lock of the pin being connected: the reverse of the usual order.
        pPin->AddRef();
        // The request outlives this call, so the pin is AddRef'd and the type copied. hasType
        // keeps a null pmt apart from a blank type that was really passed.
        m_pending.push_back({pPin, pmt ? CMediaType(*pmt) : CMediaType(), pmt != nullptr});
        return S_OK;
    }
    HRESULT hr = reconnectNow(pPin, pmt);
    if (SUCCEEDED(hr))
        hr = runPendingReconnections();
    else
        dropPendingReconnections();
    return hr;
}

// While m_connecting is above zero, a filter's call to ReconnectEx is queued. Only the outermost
// connection runs the queue, after the count is back to zero; a failed one discards it.
HRESULT CFilterGraph::connectAndSettle(IPin* out, IPin* in, const AM_MEDIA_TYPE* pmt)
{
    ++m_connecting;
    HRESULT hr = out->Connect(in, pmt);
    --m_connecting;
    if (FAILED(hr)) {
        dropPendingReconnections();
        return hr;
    }
    if (m_connecting == 0) {
        hr = runPendingReconnections();
        if (FAILED(hr)) {
            // The two pins did connect, but a reconnection that followed from it failed, so both
            // ends are undone and the caller sees no half-settled result.
            out->Disconnect();
            in->Disconnect();
        }
    }
    return hr;
}

HRESULT CFilterGraph::reconnectNow(IPin* pPin, const AM_MEDIA_TYPE* pmt)
{
    IPin* peer = nullptr;
    if (FAILED(pPin->ConnectedTo(&peer)) || !peer)
        return VFW_E_NOT_CONNECTED;
    // pPin may be either end, so the roles are sorted out here. Both pins get a reference of their
    // own before the one from ConnectedTo is dropped, because disconnecting may release the
    // references the pins hold on each other.
    IPin* out = directionOf(pPin) == PINDIR_OUTPUT ? pPin : peer;
    IPin* in = out == pPin ? peer : pPin;
    out->AddRef();
    in->AddRef();
    peer->Release();

    // The old type has to be read before Disconnect. It is our copy, freed below only if the query
    // succeeded.
    AM_MEDIA_TYPE old{};
    const HRESULT hasOld = out->ConnectionMediaType(&old);
    out->Disconnect();
    in->Disconnect();
    // The count stays raised through the attempt and the fallback, so requests made during either
    // are queued instead of recursing.
    ++m_connecting;
    HRESULT hr = out->Connect(in, pmt);
    if (FAILED(hr) && SUCCEEDED(hasOld))
        out->Connect(in, &old); // back to what worked before; the failure stands
    --m_connecting;
    if (SUCCEEDED(hasOld))
        FreeMediaType(old);
    out->Release();
    in->Release();
    return hr;
}

HRESULT CFilterGraph::runPendingReconnections()
{
    // A filter may ask again while being reconnected; a chain this long is a loop.
    for (int round = 0; !m_pending.empty(); ++round) {
        // Rounds 0 to 15 make up to 16 reconnections; if one more is still waiting, the queue is
        // dropped and the call fails.
        if (round == 16) {
            dropPendingReconnections();
            return VFW_E_CANNOT_CONNECT;
        }
        // Taken out of the queue before it is used, since reconnectNow can append to m_pending and
        // move its elements. The pin's reference moves to next and is released after the call.
        PendingReconnect next = m_pending.front();
        m_pending.erase(m_pending.begin());
        const HRESULT hr = reconnectNow(next.pin, next.hasType ? &next.mt : nullptr);
        next.pin->Release();
        if (FAILED(hr)) {
            dropPendingReconnections();
            return hr;
        }
    }
    return S_OK;
}

void CFilterGraph::dropPendingReconnections()
{
    for (PendingReconnect& p : m_pending)
        p.pin->Release();
    m_pending.clear();
}

HRESULT CFilterGraph::Disconnect(IPin* pPin)
{
    if (!pPin)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped)
        return VFW_E_NOT_STOPPED;
    return pPin->Disconnect();
}

// Builds a list of downstream neighbours from the connected output pins, then walks it depth
// first, placing a filter after everything it feeds. For source 0, transform 1 and renderer 2 in a
// chain, visit(0) reaches 2 first and the order is 2, 1, 0.
std::vector<int> CFilterGraph::downstreamFirst()
{
    const size_t n = m_filters.size();
    std::vector<std::vector<int>> downstream(n);
    for (size_t i = 0; i < n; ++i) {
        forEachPin(m_filters[i].filter, [&](IPin* pin) {
            if (directionOf(pin) != PINDIR_OUTPUT)
                return true;
            IPin* peer = nullptr;
            if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
                const int j = indexOfPinFilter(peer);
                if (j >= 0)
                    downstream[i].push_back(j);
                peer->Release();
            }
            return true;
        });
    }
    std::vector<int> order;
    std::vector<char> state(n, 0); // 0 new, 1 visiting, 2 placed
    std::function<void(int)> visit = [&](int i) {
        if (state[static_cast<size_t>(i)] != 0)
            return; // placed, or a cycle: place it where we are
        state[static_cast<size_t>(i)] = 1;
        for (int j : downstream[static_cast<size_t>(i)])
            visit(j);
        state[static_cast<size_t>(i)] = 2;
        order.push_back(i);
    };
    for (size_t i = 0; i < n; ++i)
        visit(static_cast<int>(i));
    return order;
}

HRESULT CFilterGraph::Pause()
{
    CAutoLock lock(&m_lock);
    if (m_state == State_Stopped) {
        int renderers = 0;
        for (const Entry& e : m_filters) {
            int inputs = 0, outputs = 0;
            forEachPin(e.filter, [&](IPin* pin) {
                (directionOf(pin) == PINDIR_OUTPUT ? outputs : inputs)++;
                return true;
            });
            // A filter counts as a renderer by its pins alone: at least one input and no output.
            if (inputs > 0 && outputs == 0)
                ++renderers;
        }
        // The counters are reset before any filter pauses, because streaming threads may call
        // Notify from then on. Pausing a running graph skips this and keeps the counts.
        std::lock_guard<std::mutex> events(m_eventMutex);
        m_renderers = renderers;
        m_completed = 0;
        m_aborted = false;
        m_stopping = false;
        m_abortCode = 0;
        m_firstError = S_OK;
    }
    for (int i : downstreamFirst()) {
        const HRESULT hr = m_filters[static_cast<size_t>(i)].filter->Pause();
        if (FAILED(hr)) {
            // Filters that had already paused are stopped again, so the graph does not stay half
            // paused.
            stopLocked();
            return hr;
        }
    }
    m_state = State_Paused;
    return S_OK;
}

HRESULT CFilterGraph::Run()
{
    CAutoLock lock(&m_lock);
    if (m_state == State_Running)
        return S_OK;
    if (m_state == State_Stopped) {
        // Pause takes m_lock again, which works because the lock is recursive.
        const HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    for (int i : downstreamFirst()) {
        const HRESULT hr = m_filters[static_cast<size_t>(i)].filter->Run(0);
        if (FAILED(hr)) {
            stopLocked();
            return hr;
        }
    }
    m_state = State_Running;
    return S_OK;
}

HRESULT CFilterGraph::Stop()
{
    CAutoLock lock(&m_lock);
    return stopLocked();
}

HRESULT CFilterGraph::stopLocked()
{
    {
        // m_stopping is set first so that a waiter wakes and late events are dropped. The mutex is
        // released before any filter is stopped, as a streaming thread may need it in Notify
        // before it can finish.
        std::lock_guard<std::mutex> events(m_eventMutex);
        m_stopping = true;
        m_eventCv.notify_all();
    }
    HRESULT result = S_OK;
    for (int i : downstreamFirst()) {
        const HRESULT hr = m_filters[static_cast<size_t>(i)].filter->Stop();
        // A failure does not end the loop: the remaining filters are still stopped, and the first
        // failure is returned.
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    m_state = State_Stopped;
    return result;
}

HRESULT CFilterGraph::Notify(long eventCode, LONG_PTR param1, LONG_PTR)
{
    // Only the event mutex is taken, not m_lock, which the host thread holds while it pauses or
    // stops filters.
    std::lock_guard<std::mutex> events(m_eventMutex);
    if (m_stopping)
        return S_OK;
    const auto code = static_cast<HRESULT>(param1);
    switch (eventCode) {
    case EC_COMPLETE:
        ++m_completed;
        // A failed completion still counts as one. With two renderers, the wait goes on until the
        // second reports, then returns the first one's failure.
        if (FAILED(code) && SUCCEEDED(m_firstError))
            m_firstError = code;
        break;
    case EC_ERRORABORT:
    case EC_USERABORT:
        if (SUCCEEDED(m_firstError))
            m_firstError = FAILED(code) ? code : (eventCode == EC_USERABORT ? E_ABORT : E_FAIL);
        if (!m_aborted)
            m_abortCode = eventCode;
        m_aborted = true;
        break;
    default:
        return S_OK;
    }
    m_eventCv.notify_all();
    return S_OK;
}

HRESULT CFilterGraph::WaitForCompletion(long msTimeout, long* pEvCode)
{
    std::unique_lock<std::mutex> events(m_eventMutex);
    if (m_state == State_Stopped || m_stopping)
        return VFW_E_WRONG_STATE;
    // With no renderers, 0 >= 0 holds and the wait ends at once with EC_COMPLETE.
    auto done = [this] { return m_aborted || m_completed >= m_renderers || m_stopping; };
    if (msTimeout < 0) {
        m_eventCv.wait(events, done);
    } else if (!m_eventCv.wait_for(events, std::chrono::milliseconds(msTimeout), done)) {
        return E_ABORT;
    }
    // A stream that completed or aborted before the stop still reports its result; only an
    // unfinished one gives VFW_E_WRONG_STATE.
    if (m_stopping && !m_aborted && m_completed < m_renderers)
        return VFW_E_WRONG_STATE;
    if (pEvCode)
        *pEvCode = m_aborted ? m_abortCode : EC_COMPLETE;
    return m_firstError;
}
