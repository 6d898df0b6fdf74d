// PushSource.h - CPushSource: the base of a source filter with one output
// pin ("Output") that pushes samples downstream on threads of its own.
//
// A derived source says which types it offers (GetMediaType), how large and
// how many its buffers are (DecideBufferSize) and fills one buffer at a time
// (FillBuffer). When the graph pauses, the pin commits its allocator and
// starts streaming; when the graph stops, streaming ends and the threads are
// joined before Stop returns. The first sample after a start carries the
// discontinuity flag; FillBuffer may set it on others.
//
// Two ways to stream:
// - one streaming thread fills a buffer, delivers it (the delivery runs the
//   downstream filters on this thread) and fills the next;
// - read-ahead (SetReadAhead(true) before the graph pauses): a fill thread
//   fills buffers as long as the allocator has free ones and queues them, and
//   a delivery thread delivers them in order; the allocator's buffer count
//   bounds how far the filling runs ahead of the processing.
// FillBuffer is always called on one thread at a time, in order.
//
// Where the buffers come from: normally the allocator the downstream pin
// offers (or one of the pin's own), which FillBuffer fills. A source whose
// data already lies in memory may lend it instead (LendsMemory): the pin then
// insists on a CWrapAllocator, and FillBuffer points each sample into its
// memory with CMediaSample::SetPointer, so the data reaches downstream, and is
// worked on in place there, without a copy.
#ifndef K3_PLATFORM_DSHOW_PUSH_SOURCE_H
#define K3_PLATFORM_DSHOW_PUSH_SOURCE_H

#include "dshow/BaseFilter.h"
#include "dshow/RingQueue.h"

#include <condition_variable>
#include <mutex>
#include <thread>

class CPushSource;

class CPushSourcePin : public CBaseOutputPin {
public:
    CPushSourcePin(CPushSource* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName);
    ~CPushSourcePin() override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int position, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    // [host thread] A CWrapAllocator of our own when the source lends its
    // memory, else the base's choice.
    HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;
    // [host thread] Commit the allocator and start the streaming thread(s).
    HRESULT Active() override;
    // [host thread] Stop and join the thread(s), then decommit.
    HRESULT Inactive() override;

private:
    struct Item {
        IMediaSample* sample; // AddRef'd, or null for the end of the stream
        HRESULT hr;           // S_OK, S_FALSE (end) or the failure that ended filling
    };

    void streamLoop();  // fill and deliver on one thread
    void fillLoop();    // read-ahead: fill and queue
    void deliverLoop(); // read-ahead: dequeue and deliver
    // Delivers one filled sample; false when streaming must end.
    bool deliverOne(IMediaSample* sample);
    void endWithError(HRESULT hr);
    void push(Item item);
    void stopThreads();

    CPushSource* const m_pSource;
    std::thread m_fillThread;
    std::thread m_deliverThread;
    std::atomic<bool> m_stop{false};
    bool m_first = true; // delivering thread only
    std::mutex m_queueMutex;
    std::condition_variable m_queueCv;
    RingQueue<Item> m_queue;
};

class CPushSource : public CBaseFilter {
public:
    CPushSource(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* phr = nullptr);
    ~CPushSource() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    CPushSourcePin* OutputPin() const { return m_pOutput; }

    // Read ahead on a fill thread of its own; takes effect at the next start.
    void SetReadAhead(bool readAhead) { m_bReadAhead = readAhead; }
    bool ReadAhead() const { return m_bReadAhead; }

    // --- what a derived source overrides ---
    // [host thread] The type offered at position 0, 1, ...; VFW_S_NO_MORE_ITEMS after.
    virtual HRESULT GetMediaType(int position, CMediaType* pmt) = 0;
    // [host thread] S_OK for a type the source can deliver; the base accepts
    // exactly the types GetMediaType offers.
    virtual HRESULT CheckMediaType(const CMediaType* pmt);
    // [host thread] Sets count and size on the allocator of the connection.
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) = 0;
    // [fill thread] Fills the sample (data, length, times, flags). S_OK: deliver
    // it; S_FALSE: the stream has ended (the sample is not delivered); a
    // failure: the stream ends and the graph is told (EC_ERRORABORT).
    virtual HRESULT FillBuffer(IMediaSample* pSample) = 0;
    // [fill thread] Before the first and after the last FillBuffer of a run.
    virtual HRESULT OnThreadStart() { return S_OK; }
    virtual void OnThreadStop() {}
    // [host thread, at connection] True when FillBuffer points its samples
    // into memory of its own (SetPointer) rather than filling them.
    virtual bool LendsMemory() const { return false; }

protected:
    CCritSec m_csFilter;
    CPushSourcePin* m_pOutput = nullptr;
    bool m_bReadAhead = false;
};

#endif // K3_PLATFORM_DSHOW_PUSH_SOURCE_H
