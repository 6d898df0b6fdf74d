// FilterGraph.h - CFilterGraph: our small filter graph. It holds filters,
// connects pins (ConnectDirect negotiates the type between the two pins),
// reconnects them on a filter's request, runs and stops the whole graph, and
// collects the filters' events so that a host can wait for the end of the
// stream.
//
// Threads: the graph's own calls come from one host thread. Sources push
// samples on streaming threads of their own, started when the graph pauses;
// those threads reach the graph only through IMediaEventSink::Notify.
// State changes reach filters downstream first (renderers, then the filters
// feeding them, then sources), so that every filter is ready before samples
// arrive and stops refusing before its source is torn down.
//
// Create it with new and AddRef it before use, like every CUnknown; the last
// Release stops the graph, disconnects every pin and releases the filters.
#ifndef K3_PLATFORM_DSHOW_FILTER_GRAPH_H
#define K3_PLATFORM_DSHOW_FILTER_GRAPH_H

#include "com/Unknown.h"
#include "dshow/DShowInterfaces.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

constexpr long INFINITE_WAIT = -1;

class CFilterGraph : public CUnknown, public IFilterGraph, public IMediaEventSink {
public:
    explicit CFilterGraph(HRESULT* phr = nullptr);
    ~CFilterGraph() override;

    DECLARE_IUNKNOWN
    // IFilterGraph, IMediaEventSink, IUnknown.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFilterGraph [host thread]. The graph keeps a reference on each filter.
    // A name already taken gets a number appended.
    HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR name) override;
    // Disconnects the filter's pins (both ends) and lets it go; graph stopped.
    HRESULT RemoveFilter(IBaseFilter* pFilter) override;
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** ppFilter) override;
    // Connects pOut to pIn with pmt (or a type they agree on when null or
    // partial). VFW_E_NOT_STOPPED while running, VFW_E_NOT_IN_GRAPH for a pin
    // of a filter we do not hold, else the pins' answer.
    HRESULT ConnectDirect(IPin* pOut, IPin* pIn, const AM_MEDIA_TYPE* pmt) override;
    // Breaks pPin's connection and connects the two pins again; when the new
    // connection fails, the old type is restored and the failure returned.
    // Asked while a connection is being made (a filter reacting to its new
    // type), the reconnection is queued and made once that connection is
    // complete, with no pin lock held; if it then fails, the connection that
    // asked for it is undone and ConnectDirect returns the failure.
    HRESULT Reconnect(IPin* pPin) override;
    HRESULT ReconnectEx(IPin* pPin, const AM_MEDIA_TYPE* pmt) override;
    // Disconnects this one pin (its peer keeps its side until told).
    HRESULT Disconnect(IPin* pPin) override;

    // IMediaEventSink [any thread]. EC_COMPLETE counts a renderer as done
    // (a failure code in param1 is kept); EC_ERRORABORT and EC_USERABORT end
    // the run with param1 (E_FAIL / E_ABORT when it holds no failure).
    // Events that arrive while the graph is stopping are dropped.
    HRESULT Notify(long eventCode, LONG_PTR param1, LONG_PTR param2) override;

    // [host thread] Pauses then runs every filter, downstream first. On a
    // failure the graph is stopped again and the failure returned.
    HRESULT Run();
    HRESULT Pause();
    // [host thread] Stops every filter, downstream first; the first failure.
    HRESULT Stop();
    // [host thread] Waits until every renderer (a filter without output pins)
    // reported EC_COMPLETE or any filter aborted the stream. Returns the first
    // failure a filter reported, else S_OK; E_ABORT when msTimeout (ms, or
    // INFINITE_WAIT) passed first; VFW_E_WRONG_STATE when the graph is stopped.
    // *pEvCode (if given): EC_COMPLETE or the abort event.
    HRESULT WaitForCompletion(long msTimeout, long* pEvCode = nullptr);
    FILTER_STATE State() const { return m_state; }

private:
    struct Entry {
        IBaseFilter* filter; // AddRef'd
        IUnknown* identity;  // for comparisons, not AddRef'd
        std::u16string name;
    };

    IUnknown* identityOf(IUnknown* object);
    int indexOf(IUnknown* object);
    int indexOfPinFilter(IPin* pin);
    // Filter indexes, each after every filter downstream of it.
    std::vector<int> downstreamFirst();
    void disconnectAll(IBaseFilter* filter);
    // out->Connect(in, pmt), then the reconnections it asked for.
    HRESULT connectAndSettle(IPin* out, IPin* in, const AM_MEDIA_TYPE* pmt);
    HRESULT reconnectNow(IPin* pin, const AM_MEDIA_TYPE* pmt);
    HRESULT runPendingReconnections();
    void dropPendingReconnections();
    HRESULT stopLocked();

    CCritSec m_lock; // graph changes and state changes; recursive for reconnection during connection
    std::vector<Entry> m_filters;
    struct PendingReconnect {
        IPin* pin; // AddRef'd
        CMediaType mt;
        bool hasType;
    };
    std::vector<PendingReconnect> m_pending;
    int m_connecting = 0; // depth of pin connections in progress on this thread
    std::atomic<FILTER_STATE> m_state{State_Stopped};

    std::mutex m_eventMutex;
    std::condition_variable m_eventCv;
    int m_renderers = 0;
    int m_completed = 0;
    bool m_aborted = false;
    bool m_stopping = false;
    long m_abortCode = 0;
    HRESULT m_firstError = S_OK;
};

#endif // K3_PLATFORM_DSHOW_FILTER_GRAPH_H
