// PushSource.cpp - the source pin's streaming threads.
#include "dshow/PushSource.h"

#include "dshow/MemAllocator.h"

#include <algorithm>

CPushSourcePin::CPushSourcePin(CPushSource* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName)
    : CBaseOutputPin("push source pin", filter, lock, phr, pinName), m_pSource(filter)
{
}

// The threads must be joined before the std::thread members go, since destroying a joinable one
// terminates the process.
CPushSourcePin::~CPushSourcePin() { stopThreads(); }

HRESULT CPushSourcePin::CheckMediaType(const CMediaType* pmt) { return m_pSource->CheckMediaType(pmt); }

HRESULT CPushSourcePin::GetMediaType(int position, CMediaType* pmt) { return m_pSource->GetMediaType(position, pmt); }

HRESULT CPushSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps)
{
    return m_pSource->DecideBufferSize(pAlloc, pProps);
}

HRESULT CPushSourcePin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc)
{
    if (!m_pSource->LendsMemory())
        return CBaseOutputPin::DecideAllocator(pPin, ppAlloc);
    // An allocator already in the slot is released, because the pin's own takes its place. After a
    // failure below the slot therefore stays null.
    if (*ppAlloc) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }
    ALLOCATOR_PROPERTIES props{0, 0, 0, 0};
    pPin->GetAllocatorRequirements(&props);
    if (props.cbAlign == 0)
        props.cbAlign = 1;
    HRESULT hr = S_OK;
    auto* own = new CWrapAllocator("lending source allocator", nullptr, &hr);
    // This reference passes to the caller through *ppAlloc on success; the failure path releases
    // it.
    own->AddRef();
    IMemAllocator* alloc = own;
    if (SUCCEEDED(hr))
        hr = DecideBufferSize(alloc, &props);
    // FALSE means the samples are not read-only, so downstream may change the lent memory in
    // place.
    if (SUCCEEDED(hr))
        hr = pPin->NotifyAllocator(alloc, FALSE);
    if (FAILED(hr)) {
        alloc->Release();
        return hr;
    }
    *ppAlloc = alloc;
    return S_OK;
}

HRESULT CPushSourcePin::Active()
{
    // The base call comes first because the threads ask for buffers as soon as they start, and
    // that needs a committed allocator.
    const HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    stopThreads(); // a run that ended on its own leaves its threads to join
    // Must follow stopThreads, which sets the flag to true. With no thread running, m_first can
    // also be reset without a lock.
    m_stop = false;
    m_first = true;
    if (m_pSource->ReadAhead()) {
        // Every buffer of the pool queued at once, and the end: no growing later.
        ALLOCATOR_PROPERTIES props{0, 0, 0, 0};
        m_pAllocator->GetProperties(&props);
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            // A pool of 4 buffers reserves 5 items: four samples and the closing marker.
            m_queue.reserve(static_cast<size_t>(std::max<long>(props.cBuffers, 1)) + 1);
        }
        m_fillThread = std::thread(&CPushSourcePin::fillLoop, this);
        m_deliverThread = std::thread(&CPushSourcePin::deliverLoop, this);
    } else {
        m_fillThread = std::thread(&CPushSourcePin::streamLoop, this);
    }
    return S_OK;
}

HRESULT CPushSourcePin::Inactive()
{
    // The order matters: raise the flag, decommit, then join. Joining before the decommit could
    // wait forever on a thread blocked in GetDeliveryBuffer.
    m_stop = true;
    {
        // Taking the mutex closes a gap: the delivery thread may have found m_stop false but not
        // yet be asleep, and a notify in that moment would be lost.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queueCv.notify_all();
    }
    // Decommitting wakes a thread waiting for a free buffer.
    const HRESULT hr = CBaseOutputPin::Inactive();
    stopThreads();
    return hr;
}

void CPushSourcePin::stopThreads()
{
    m_stop = true;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queueCv.notify_all();
    }
    if (m_fillThread.joinable())
        m_fillThread.join();
    if (m_deliverThread.joinable())
        m_deliverThread.join();
    // Both threads are gone, so nothing is added any more. Releasing the leftover samples gives up
    // the references the queue held on their buffers.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    while (!m_queue.empty()) {
        const Item item = m_queue.pop();
        if (item.sample)
            item.sample->Release();
    }
}

void CPushSourcePin::endWithError(HRESULT hr)
{
    if (m_stop)
        return; // stopping: the failure is the stop's doing
    m_pSource->NotifyEvent(EC_ERRORABORT, hr, 0);
    // The end of stream follows the error event, so downstream filters finish what they hold
    // instead of waiting for more samples.
    DeliverEndOfStream();
}

// Takes over the caller's reference and releases it whatever Deliver returns, so callers must not
// touch the sample afterwards.
bool CPushSourcePin::deliverOne(IMediaSample* sample)
{
    if (m_first) {
        sample->SetDiscontinuity(TRUE);
        m_first = false;
    }
    const HRESULT hr = Deliver(sample);
    sample->Release();
    if (hr == S_OK)
        return true;
    // S_FALSE: downstream is flushing and wants nothing more from this run.
    if (FAILED(hr) && !m_stop)
        m_pSource->NotifyEvent(EC_ERRORABORT, hr, 0);
    return false;
}

void CPushSourcePin::streamLoop()
{
    // When the start hook fails, OnThreadStop is not called; once it succeeds, each way out of the
    // loop passes through OnThreadStop.
    HRESULT hr = m_pSource->OnThreadStart();
    if (FAILED(hr)) {
        endWithError(hr);
        return;
    }
    while (!m_stop) {
        IMediaSample* sample = nullptr;
        hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) {
            endWithError(hr);
            break;
        }
        hr = m_pSource->FillBuffer(sample);
        if (hr == S_OK) {
            if (!deliverOne(sample))
                break;
            continue;
        }
        // A sample that was not filled never reaches deliverOne, so its reference is given back
        // here.
        sample->Release();
        if (hr == S_FALSE) {
            if (!m_stop)
                DeliverEndOfStream();
        } else {
            // A success code other than S_OK and S_FALSE has no meaning here and is turned into
            // E_UNEXPECTED, so that the event carries a failure.
            endWithError(FAILED(hr) ? hr : E_UNEXPECTED);
        }
        break;
    }
    m_pSource->OnThreadStop();
}

void CPushSourcePin::push(Item item)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.push(item);
    }
    // Woken outside the lock, the delivery thread need not wait for it.
    m_queueCv.notify_all();
}

void CPushSourcePin::fillLoop()
{
    HRESULT hr = m_pSource->OnThreadStart();
    if (FAILED(hr)) {
        // The failure goes through the queue instead of being reported here, since the delivery
        // thread alone talks to downstream in read-ahead mode.
        push({nullptr, hr});
        return;
    }
    while (!m_stop) {
        IMediaSample* sample = nullptr;
        hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) {
            // During a stop the failure just reflects the decommit, and the delivery thread is
            // leaving anyway, so nothing is queued.
            if (!m_stop)
                push({nullptr, hr});
            break;
        }
        hr = m_pSource->FillBuffer(sample);
        if (hr == S_OK) {
            push({sample, S_OK});
            continue;
        }
        sample->Release();
        // The marker queues behind the samples already filled, so these are delivered before the
        // end or the error is announced. It is the last item of the run.
        push({nullptr, hr == S_FALSE ? S_FALSE : (FAILED(hr) ? hr : E_UNEXPECTED)});
        break;
    }
    m_pSource->OnThreadStop();
}

void CPushSourcePin::deliverLoop()
{
    for (;;) {
        Item item{nullptr, S_OK};
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            // The predicate is tested before sleeping, so an item pushed before this thread got
            // here is not missed.
            m_queueCv.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return; // stopThreads releases what is left
            item = m_queue.pop();
        }
        // Delivery runs after the lock is released, so the fill thread can go on queueing while
        // downstream works.
        if (item.sample) {
            if (!deliverOne(item.sample))
                return;
            continue;
        }
        if (item.hr == S_FALSE)
            DeliverEndOfStream();
        else
            endWithError(item.hr);
        return;
    }
}

// --- CPushSource --------------------------------------------------------------------

CPushSource::CPushSource(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* phr)
    : CBaseFilter(name, outer, &m_csFilter, clsid, phr)
{
    // The pin shares the filter's lock and reports a construction failure through the same phr.
    m_pOutput = new CPushSourcePin(this, &m_csFilter, phr, u"Output");
}

// Deleted in the body, while m_csFilter, whose address the pin was given, still exists.
CPushSource::~CPushSource() { delete m_pOutput; }

CBasePin* CPushSource::GetPin(int n) { return n == 0 ? m_pOutput : nullptr; }

HRESULT CPushSource::CheckMediaType(const CMediaType* pmt)
{
    // The search ends at the first result other than S_OK, so GetMediaType must stop returning
    // S_OK after its last type. With two types offered, an unknown one is refused at i = 2.
    for (int i = 0;; ++i) {
        CMediaType offered;
        if (GetMediaType(i, &offered) != S_OK)
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (offered == *pmt)
            return S_OK;
    }
}
