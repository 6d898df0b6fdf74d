// RenderSink.h - CRenderSink: the base of a sink filter with one input pin
// ("Input") that hands each sample it receives to a virtual Render, and tells
// the graph EC_COMPLETE after the end of the stream.
//
// Two ways to render:
// - on the streaming thread, inside Receive (a failure goes back upstream);
// - write-behind (constructor flag): Receive keeps a reference on the sample
//   and queues it; a writer thread of the sink renders the queue in order, so
//   the upstream allocator's buffers come back as soon as they are written.
//   A render failure is reported to the graph (EC_ERRORABORT) and refuses
//   every later sample.
// Render and OnEndOfStream are always called on one thread at a time, in
// stream order; EC_COMPLETE (param1: OnEndOfStream's result, or the render
// failure) follows the last Render.
//
// Samples are rendered in the paused state too; there is no clock.
#ifndef K3_PLATFORM_DSHOW_RENDER_SINK_H
#define K3_PLATFORM_DSHOW_RENDER_SINK_H

#include "dshow/BaseFilter.h"
#include "dshow/RingQueue.h"

#include <condition_variable>
#include <mutex>
#include <thread>

class CRenderSink;

class CRenderSinkPin : public CBaseInputPin {
public:
    CRenderSinkPin(CRenderSink* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    // [streaming thread]
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;

private:
    CRenderSink* const m_pSink;
};

class CRenderSink : public CBaseFilter {
public:
    CRenderSink(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* phr = nullptr, bool writeBehind = false);
    ~CRenderSink() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    CRenderSinkPin* InputPin() const { return m_pInput; }
    bool WriteBehind() const { return m_bWriteBehind; }

    // [host thread] Leaving stopped: OnStartStreaming, then the writer starts.
    HRESULT Pause() override;
    // [host thread] Refuses new samples, waits for the one in flight, stops
    // the writer (samples still queued are dropped, not rendered), then
    // OnStopStreaming.
    HRESULT Stop() override;

    // --- what a derived sink overrides ---
    // [host thread] S_OK for a type the sink takes.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    // [host thread] The type agreed at connection.
    virtual HRESULT SetMediaType(const CMediaType*) { return S_OK; }
    // [streaming or writer thread] One sample's data.
    virtual HRESULT Render(IMediaSample* pSample) = 0;
    // [streaming or writer thread] After the last Render of the stream.
    virtual HRESULT OnEndOfStream() { return S_OK; }
    // [host thread]
    virtual HRESULT OnStartStreaming() { return S_OK; }
    virtual HRESULT OnStopStreaming() { return S_OK; }

protected:
    friend class CRenderSinkPin;
    HRESULT receive(IMediaSample* pSample);
    HRESULT endOfStream();
    void writerLoop();
    void stopWriter();

    CCritSec m_csFilter;
    CCritSec m_csReceive;
    CRenderSinkPin* m_pInput = nullptr;
    const bool m_bWriteBehind;
    bool m_bStarted = false;

    std::thread m_writer;
    std::mutex m_queueMutex;
    std::condition_variable m_queueCv;
    RingQueue<IMediaSample*> m_queue; // AddRef'd samples; null marks the end of the stream
    bool m_bStopWriter = false;
    HRESULT m_writeError = S_OK; // under m_queueMutex
};

#endif // K3_PLATFORM_DSHOW_RENDER_SINK_H
