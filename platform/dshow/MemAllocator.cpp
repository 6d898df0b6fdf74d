// MemAllocator.cpp - samples and the fixed-pool allocator.
#include "dshow/MemAllocator.h"

#include <cstdint>

// --- CMediaSample -----------------------------------------------------------------

CMediaSample::CMediaSample(CMemAllocator* allocator, BYTE* buffer, long length)
    : m_pAllocator(allocator), m_pBuffer(buffer), m_cbBuffer(length), m_lActual(length)
{
}

CMediaSample::~CMediaSample() { DeleteMediaType(m_pMediaType); }

HRESULT CMediaSample::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMediaSample) {
        *ppv = static_cast<IMediaSample*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() { return ++m_cRef; }

// Dropping the last reference returns the sample to its allocator instead of deleting it. The
// count starts at 1 again on its next trip through GetBuffer.
ULONG CMediaSample::Release()
{
    const ULONG left = --m_cRef;
    if (left == 0)
        m_pAllocator->ReleaseBuffer(this);
    // Return the local copy and do not touch a member here: after a Decommit, ReleaseBuffer may
    // have deleted this sample along with the rest of the pool.
    return left;
}

HRESULT CMediaSample::GetPointer(BYTE** ppBuffer)
{
    if (!ppBuffer)
        return E_POINTER;
    *ppBuffer = m_pBuffer;
    return S_OK;
}

HRESULT CMediaSample::GetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd)
{
    if (!pStart || !pEnd)
        return E_POINTER;
    if (!m_bStartSet)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *pStart = m_tStart;
    // With only a start time, the end is made up as one unit later, so a start of 1000 gives 1000
    // to 1001. VFW_S_NO_STOP_TIME is a success code, so a FAILED test does not notice the
    // difference.
    if (!m_bStopSet) {
        *pEnd = m_tStart + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *pEnd = m_tStop;
    return S_OK;
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd)
{
    // A null start clears both times, and is accepted only when the end is null too: an end
    // without a start has no meaning.
    if (!pStart) {
        if (pEnd)
            return E_POINTER;
        m_bStartSet = m_bStopSet = false;
        return S_OK;
    }
    m_tStart = *pStart;
    m_bStartSet = true;
    m_bStopSet = pEnd != nullptr;
    if (pEnd)
        m_tStop = *pEnd;
    return S_OK;
}

HRESULT CMediaSample::SetSyncPoint(BOOL sync)
{
    m_bSyncPoint = sync != FALSE;
    return S_OK;
}

HRESULT CMediaSample::SetActualDataLength(long length)
{
    if (length < 0)
        return E_INVALIDARG;
    if (length > m_cbBuffer)
        return VFW_E_BUFFER_OVERFLOW;
    m_lActual = length;
    return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppType)
{
    if (!ppType)
        return E_POINTER;
    // S_FALSE with a null type means that no type is attached to this sample. Otherwise the caller
    // gets its own deep copy and frees it with DeleteMediaType.
    if (!m_pMediaType) {
        *ppType = nullptr;
        return S_FALSE;
    }
    *ppType = CreateMediaType(m_pMediaType);
    return *ppType ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* pType)
{
    // The old type goes first, so a null pType simply clears it, and running out of memory leaves
    // the sample with no type rather than the previous one.
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
    if (pType) {
        m_pMediaType = CreateMediaType(pType);
        if (!m_pMediaType)
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CMediaSample::SetDiscontinuity(BOOL discontinuity)
{
    m_bDiscontinuity = discontinuity != FALSE;
    return S_OK;
}

HRESULT CMediaSample::SetPointer(BYTE* ptr, long cBytes)
{
    if (m_pAllocator->OwnsMemory())
        return E_UNEXPECTED;
    // A null pointer with size 0 is allowed and gives an empty sample.
    if (cBytes < 0 || (ptr == nullptr && cBytes != 0))
        return E_INVALIDARG;
    m_pBuffer = ptr;
    m_cbBuffer = cBytes;
    m_lActual = cBytes;
    return S_OK;
}

// Called by GetBuffer without the lock. That works because the sample has already left the free
// list and has not yet reached the taker, so no other thread is handed it.
void CMediaSample::resetForDelivery()
{
    if (!m_pAllocator->OwnsMemory()) {
        // Whatever it pointed at last time is not ours to hand out again.
        m_pBuffer = nullptr;
        m_cbBuffer = 0;
    }
    // The data length starts as the whole buffer: cbBuffer for a pool sample, 0 for a borrowed one
    // until SetPointer is called.
    m_lActual = m_cbBuffer;
    m_bStartSet = m_bStopSet = false;
    m_bSyncPoint = false;
    m_bDiscontinuity = false;
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
}

// --- CMemAllocator ----------------------------------------------------------------

CMemAllocator::CMemAllocator(const char* name, IUnknown* outer, HRESULT* phr) : CUnknown(name, outer, phr) {}

CMemAllocator::CMemAllocator(const char* name, IUnknown* outer, HRESULT* phr, bool ownsMemory)
    : CUnknown(name, outer, phr), m_bOwnsMemory(ownsMemory)
{
}

CMemAllocator::~CMemAllocator()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Samples hold a reference on us while out, so all are home by now.
    freeMemoryLocked();
}

HRESULT CMemAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IMemAllocator)
        return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual)
{
    if (!pRequest || !pActual)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bCommitted)
        return VFW_E_ALREADY_COMMITTED;
    // A decommitted pool can still have samples out, which point into the old block, so its layout
    // must not change until they are back.
    if (m_samples.size() != m_free.size())
        return VFW_E_BUFFERS_OUTSTANDING;
    const long align = pRequest->cbAlign == 0 ? 1 : pRequest->cbAlign;
    // A power of two shares no bit with the number below it: 16 & 15 is 0, while 24 & 23 is 16 and
    // is refused.
    if (align < 0 || (align & (align - 1)) != 0)
        return VFW_E_BADALIGN;
    if (pRequest->cBuffers <= 0 || pRequest->cbBuffer <= 0 || pRequest->cbPrefix < 0)
        return E_INVALIDARG;
    // The whole pool is one block: refuse sizes whose product cannot be held.
    const uint64_t stride = (static_cast<uint64_t>(pRequest->cbBuffer) + pRequest->cbPrefix + align - 1) /
                            static_cast<uint64_t>(align) * static_cast<uint64_t>(align);
    // The limit is 2^34 bytes (16 GiB) for the whole pool. It is skipped when the samples borrow
    // their memory, since no block is allocated then.
    if (m_bOwnsMemory && stride * static_cast<uint64_t>(pRequest->cBuffers) > (uint64_t(1) << 34))
        return E_OUTOFMEMORY;
    freeMemoryLocked(); // the old buffers no longer fit
    m_props = *pRequest;
    m_props.cbAlign = align;
    m_bPropsSet = true;
    *pActual = m_props;
    return S_OK;
}

HRESULT CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps)
{
    // Before the first successful SetProperties this reports an alignment of 1 and zeros for the
    // rest.
    if (!pProps)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    *pProps = m_props;
    return S_OK;
}

HRESULT CMemAllocator::Commit()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bCommitted)
        return S_OK;
    // Decommit leaves this flag set, so a pool can be committed again with the same properties.
    if (!m_bPropsSet)
        return VFW_E_SIZENOTSET;
    if (m_samples.empty() && !m_bOwnsMemory) {
        try {
            // Both lists are reserved up front so that push_back cannot throw. Every sample made
            // is then in m_samples, where freeMemoryLocked finds it if a later new fails.
            m_samples.reserve(static_cast<size_t>(m_props.cBuffers));
            m_free.reserve(static_cast<size_t>(m_props.cBuffers));
            for (long i = 0; i < m_props.cBuffers; ++i) {
                auto* sample = new CMediaSample(this, nullptr, 0);
                m_samples.push_back(sample);
                m_free.push_back(sample);
            }
        } catch (const std::bad_alloc&) {
            freeMemoryLocked();
            return E_OUTOFMEMORY;
        }
    }
    // Skipped when the samples already exist: either the branch above has just made them, or a
    // Commit came while samples were still out after Decommit and the old pool is taken up again.
    if (m_samples.empty()) {
        const size_t align = static_cast<size_t>(m_props.cbAlign);
        // Each buffer takes its size plus prefix, rounded up to the alignment, so that aligning
        // the first one aligns them all. With 1000 bytes, a prefix of 10 and alignment 16, the
        // stride is 1025 / 16 * 16 = 1024.
        const size_t stride =
            (static_cast<size_t>(m_props.cbBuffer) + static_cast<size_t>(m_props.cbPrefix) + align - 1) / align * align;
        try {
            // The extra align bytes make room for the skip computed below, which is at most align
            // - 1.
            m_memory.assign(stride * static_cast<size_t>(m_props.cBuffers) + align, 0);
            m_samples.reserve(static_cast<size_t>(m_props.cBuffers));
            m_free.reserve(static_cast<size_t>(m_props.cBuffers));
        } catch (const std::bad_alloc&) {
            m_memory.clear();
            return E_OUTOFMEMORY;
        }
        // First buffer start (after its prefix) on an aligned address.
        const uintptr_t base = reinterpret_cast<uintptr_t>(m_memory.data()) + static_cast<uintptr_t>(m_props.cbPrefix);
        // With alignment 16, a base that is 10 past a boundary skips 6 bytes. The outer modulo
        // turns a skip of 16 into 0 when the base is already aligned.
        const size_t skip = (align - base % align) % align;
        BYTE* first = m_memory.data() + m_props.cbPrefix + skip;
        for (long i = 0; i < m_props.cBuffers; ++i) {
            auto* sample = new CMediaSample(this, first + static_cast<size_t>(i) * stride, m_props.cbBuffer);
            m_samples.push_back(sample);
            m_free.push_back(sample);
        }
    }
    m_bCommitted = true;
    return S_OK;
}

HRESULT CMemAllocator::Decommit()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bCommitted)
        return S_OK;
    m_bCommitted = false;
    // If samples are still out, the block must stay because they point into it; ReleaseBuffer then
    // frees it when the last one returns.
    if (m_free.size() == m_samples.size())
        freeMemoryLocked();
    // Every waiter has to wake, since each must see the cleared flag and leave GetBuffer with
    // VFW_E_NOT_COMMITTED.
    m_freed.notify_all();
    return S_OK;
}

HRESULT CMemAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd, DWORD flags)
{
    if (!ppBuffer)
        return E_POINTER;
    *ppBuffer = nullptr;
    CMediaSample* sample = nullptr;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Both conditions are checked again after each wake-up: the pool may have been
        // decommitted, or another thread may have taken the returned buffer first.
        for (;;) {
            if (!m_bCommitted)
                return VFW_E_NOT_COMMITTED;
            if (!m_free.empty())
                break;
            if (flags & AM_GBF_NOWAIT)
                return VFW_E_TIMEOUT;
            m_freed.wait(lock);
        }
        sample = m_free.back();
        m_free.pop_back();
    }
    // The sample keeps us alive while it is out.
    GetOwner()->AddRef();
    sample->resetForDelivery();
    if (pStart)
        sample->SetTime(pStart, pEnd);
    // This is the taker's reference, set directly because the count of a sample in the free list
    // is zero.
    sample->m_cRef = 1;
    *ppBuffer = sample;
    return S_OK;
}

HRESULT CMemAllocator::ReleaseBuffer(IMediaSample* pBuffer)
{
    if (!pBuffer)
        return E_POINTER;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Our samples call us when their count falls to zero; refuse anything else.
        CMediaSample* sample = nullptr;
        // The pointer is compared with our own samples before it is used as one, so a sample of
        // another allocator gets E_INVALIDARG and changes nothing.
        for (CMediaSample* s : m_samples)
            if (static_cast<IMediaSample*>(s) == pBuffer)
                sample = s;
        if (!sample)
            return E_INVALIDARG;
        m_free.push_back(sample);
        if (!m_bCommitted && m_free.size() == m_samples.size())
            freeMemoryLocked();
        // One returned buffer can serve one waiter, so waking one is enough.
        m_freed.notify_one();
    }
    // Balances the AddRef in GetBuffer. It must stay outside the locked block: this may be the
    // last reference, and destroying the allocator destroys m_mutex.
    GetOwner()->Release();
    return S_OK;
}

long CMemAllocator::OutstandingBuffers()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<long>(m_samples.size() - m_free.size());
}

// The caller holds m_mutex and has made sure that no sample is out. m_free holds the same pointers
// as m_samples, so it is cleared without deleting anything.
void CMemAllocator::freeMemoryLocked()
{
    for (CMediaSample* sample : m_samples)
        delete sample;
    m_samples.clear();
    m_free.clear();
    m_memory.clear();
    m_memory.shrink_to_fit();
}

// --- CWrapAllocator ---------------------------------------------------------------

CWrapAllocator::CWrapAllocator(const char* name, IUnknown* outer, HRESULT* phr)
    : CMemAllocator(name, outer, phr, false)
{
}
