// PushSource.cpp - the source pin's streaming threads.
#include "dshow/PushSource.h"

CPushSourcePin::CPushSourcePin(CPushSource* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName)
    : CBaseOutputPin("push source pin", filter, lock, phr, pinName), m_pSource(filter)
{
}

CPushSourcePin::~CPushSourcePin() { stopThreads(); }

HRESULT CPushSourcePin::CheckMediaType(const CMediaType* pmt) { return m_pSource->CheckMediaType(pmt); }

HRESULT CPushSourcePin::GetMediaType(int position, CMediaType* pmt) { return m_pSource->GetMediaType(position, pmt); }

HRESULT CPushSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps)
{
    return m_pSource->DecideBufferSize(pAlloc, pProps);
}

HRESULT CPushSourcePin::Active()
{
    const HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    stopThreads(); // a run that ended on its own leaves its threads to join
    m_stop = false;
    m_first = true;
    if (m_pSource->ReadAhead()) {
        m_fillThread = std::thread(&CPushSourcePin::fillLoop, this);
        m_deliverThread = std::thread(&CPushSourcePin::deliverLoop, this);
    } else {
        m_fillThread = std::thread(&CPushSourcePin::streamLoop, this);
    }
    return S_OK;
}

HRESULT CPushSourcePin::Inactive()
{
    m_stop = true;
    {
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
    std::lock_guard<std::mutex> lock(m_queueMutex);
    for (Item& item : m_queue)
        if (item.sample)
            item.sample->Release();
    m_queue.clear();
}

void CPushSourcePin::endWithError(HRESULT hr)
{
    if (m_stop)
        return; // stopping: the failure is the stop's doing
    m_pSource->NotifyEvent(EC_ERRORABORT, hr, 0);
    DeliverEndOfStream();
}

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
        sample->Release();
        if (hr == S_FALSE) {
            if (!m_stop)
                DeliverEndOfStream();
        } else {
            endWithError(FAILED(hr) ? hr : E_UNEXPECTED);
        }
        break;
    }
    m_pSource->OnThreadStop();
}

void CPushSourcePin::push(Item item)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.push_back(item);
    m_queueCv.notify_all();
}

void CPushSourcePin::fillLoop()
{
    HRESULT hr = m_pSource->OnThreadStart();
    if (FAILED(hr)) {
        push({nullptr, hr});
        return;
    }
    while (!m_stop) {
        IMediaSample* sample = nullptr;
        hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) {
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
            m_queueCv.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return; // stopThreads releases what is left
            item = m_queue.front();
            m_queue.pop_front();
        }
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
    m_pOutput = new CPushSourcePin(this, &m_csFilter, phr, u"Output");
}

CPushSource::~CPushSource() { delete m_pOutput; }

CBasePin* CPushSource::GetPin(int n) { return n == 0 ? m_pOutput : nullptr; }

HRESULT CPushSource::CheckMediaType(const CMediaType* pmt)
{
    for (int i = 0;; ++i) {
        CMediaType offered;
        if (GetMediaType(i, &offered) != S_OK)
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (offered == *pmt)
            return S_OK;
    }
}
