// RenderSink.cpp - the sink's input pin and its writer thread.
#include "dshow/RenderSink.h"

// Takes samples from the upstream pin and renders them, either at once on the streaming thread or
// through a queue that a writer thread empties. The pin checks under m_csReceive that streaming is
// allowed, then calls the filter's receive or endOfStream, which choose the path by
// m_bWriteBehind. Pause starts the writer before the base class activates the pin, and Stop shuts
// the pin before it ends the writer. m_queueMutex guards the queue, the stop flag and the write
// error; where both filter locks are needed, m_csFilter is taken before m_csReceive.
CRenderSinkPin::CRenderSinkPin(CRenderSink* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName)
    : CBaseInputPin("render sink pin", filter, lock, phr, pinName), m_pSink(filter)
{
}

HRESULT CRenderSinkPin::CheckMediaType(const CMediaType* pmt) { return m_pSink->CheckMediaType(pmt); }

HRESULT CRenderSinkPin::SetMediaType(const CMediaType* pmt)
{
    HRESULT hr = CBaseInputPin::SetMediaType(pmt);
    if (FAILED(hr))
        return hr;
    return m_pSink->SetMediaType(pmt);
}

HRESULT CRenderSinkPin::Receive(IMediaSample* pSample)
{
    CAutoLock lock(&m_pSink->m_csReceive);
    const HRESULT hr = CBaseInputPin::Receive(pSample);
    // S_FALSE counts as a refusal too: the sample is neither queued nor rendered.
    if (hr != S_OK)
        return hr;
    return m_pSink->receive(pSample);
}

HRESULT CRenderSinkPin::EndOfStream()
{
    CAutoLock lock(&m_pSink->m_csReceive);
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    return m_pSink->endOfStream();
}

CRenderSink::CRenderSink(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* phr, bool writeBehind)
    : CBaseFilter(name, outer, &m_csFilter, clsid, phr), m_bWriteBehind(writeBehind)
{
    m_pInput = new CRenderSinkPin(this, &m_csFilter, phr, u"Input");
}

CRenderSink::~CRenderSink()
{
    stopWriter();
    delete m_pInput;
}

CBasePin* CRenderSink::GetPin(int n) { return n == 0 ? m_pInput : nullptr; }

HRESULT CRenderSink::Pause()
{
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped) {
        HRESULT hr = OnStartStreaming();
        if (FAILED(hr))
            return hr;
        m_bStarted = true;
        {
            // Clears what the last run left: with m_bStopWriter still set a new writer would
            // return at once, and an old write error would refuse the first sample.
            std::lock_guard<std::mutex> queue(m_queueMutex);
            m_bStopWriter = false;
            m_writeError = S_OK;
            m_queue.reserve(64); // queued samples allocate nothing unless more are ever in flight
        }
        if (m_bWriteBehind)
            m_writer = std::thread(&CRenderSink::writerLoop, this);
        hr = CBaseFilter::Pause();
        // Undone in reverse order: the writer is joined before OnStopStreaming, so no Render can
        // overlap it.
        if (FAILED(hr)) {
            stopWriter();
            m_bStarted = false;
            OnStopStreaming();
        }
        return hr;
    }
    return CBaseFilter::Pause();
}

HRESULT CRenderSink::Stop()
{
    // Held while waiting for m_csReceive and joining the writer, so Render and OnEndOfStream must
    // not wait for m_csFilter, or Stop would hang.
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped)
        return S_OK;
    m_pInput->Inactive(); // new samples are refused from here on
    {
        CAutoLock receive(&m_csReceive); // the sample in flight is queued or rendered
    }
    stopWriter();
    HRESULT hr = CBaseFilter::Stop();
    // m_bStarted pairs each successful OnStartStreaming with one OnStopStreaming. The base class's
    // failure, if any, takes precedence over the hook's.
    if (m_bStarted) {
        m_bStarted = false;
        const HRESULT stopHr = OnStopStreaming();
        if (SUCCEEDED(hr))
            hr = stopHr;
    }
    return hr;
}

HRESULT CRenderSink::receive(IMediaSample* pSample)
{
    if (!m_bWriteBehind) {
        const HRESULT hr = Render(pSample);
        if (FAILED(hr))
            NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
    }
    {
        std::lock_guard<std::mutex> queue(m_queueMutex);
        if (FAILED(m_writeError))
            return m_writeError;
        // The queue's own reference keeps the sample alive after Receive returns; writerLoop or
        // stopWriter gives it back.
        pSample->AddRef();
        m_queue.push(pSample);
    }
    // Woken outside the lock, the writer need not wait for it.
    m_queueCv.notify_all();
    return S_OK;
}

HRESULT CRenderSink::endOfStream()
{
    if (!m_bWriteBehind) {
        const HRESULT hr = OnEndOfStream();
        NotifyEvent(EC_COMPLETE, hr, 0);
        return S_OK;
    }
    std::lock_guard<std::mutex> queue(m_queueMutex);
    // Queued even after a write error, so the graph still gets its EC_COMPLETE.
    m_queue.push(nullptr);
    m_queueCv.notify_all();
    return S_OK;
}

void CRenderSink::writerLoop()
{
    for (;;) {
        IMediaSample* sample = nullptr;
        HRESULT failed = S_OK;
        {
            std::unique_lock<std::mutex> queue(m_queueMutex);
            m_queueCv.wait(queue, [this] { return m_bStopWriter || !m_queue.empty(); });
            // Stopping wins over queued samples; stopWriter releases those left behind.
            if (m_bStopWriter)
                return;
            sample = m_queue.pop();
            failed = m_writeError;
        }
        if (!sample) {
            const HRESULT hr = FAILED(failed) ? failed : OnEndOfStream();
            NotifyEvent(EC_COMPLETE, hr, 0);
            continue;
        }
        // After a failure the loop keeps draining without rendering. With A, B, C and the end
        // queued and B failing, C is only released and EC_COMPLETE carries B's error.
        if (SUCCEEDED(failed)) {
            const HRESULT hr = Render(sample);
            if (FAILED(hr)) {
                {
                    std::lock_guard<std::mutex> queue(m_queueMutex);
                    m_writeError = hr;
                }
                NotifyEvent(EC_ERRORABORT, hr, 0);
            }
        }
        sample->Release();
    }
}

void CRenderSink::stopWriter()
{
    {
        std::lock_guard<std::mutex> queue(m_queueMutex);
        m_bStopWriter = true;
        m_queueCv.notify_all();
    }
    // Joined with m_queueMutex free, since the writer needs it to see the flag. Without
    // write-behind there is no thread to join.
    if (m_writer.joinable())
        m_writer.join();
    std::lock_guard<std::mutex> queue(m_queueMutex);
    while (!m_queue.empty())
        if (IMediaSample* sample = m_queue.pop())
            sample->Release();
}
