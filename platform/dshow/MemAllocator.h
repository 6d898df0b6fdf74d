// MemAllocator.h - media samples and the allocator that owns them.
//
// CMemAllocator allocates all of its buffers at Commit, in one block, and
// hands them out again and again: streaming allocates nothing per sample.
// GetBuffer waits while every buffer is out; Decommit wakes the waiters with
// VFW_E_NOT_COMMITTED, and the memory goes when the last outstanding sample
// comes back (or at the next Commit, which reuses it).
//
// CWrapAllocator is the same pool of samples without memory of its own: the
// one who takes a sample points it into memory it owns (SetPointer), so that
// a source whose data already lies in memory hands it on without a copy.
#ifndef K3_PLATFORM_DSHOW_MEM_ALLOCATOR_H
#define K3_PLATFORM_DSHOW_MEM_ALLOCATOR_H

#include "com/Unknown.h"
#include "dshow/DShowInterfaces.h"

#include <condition_variable>
#include <mutex>
#include <vector>

class CMemAllocator;

// One buffer of an allocator. Its reference count belongs to whoever holds
// it; when it falls to zero the sample goes back to its allocator (it is not
// deleted). Flags, times and type are cleared when the allocator hands it out.
class CMediaSample : public IMediaSample {
public:
    CMediaSample(CMemAllocator* allocator, BYTE* buffer, long length);
    virtual ~CMediaSample();

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetPointer(BYTE** ppBuffer) override;
    long GetSize() override { return m_cbBuffer; }
    HRESULT GetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) override;
    HRESULT SetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) override;
    HRESULT IsSyncPoint() override { return m_bSyncPoint ? S_OK : S_FALSE; }
    HRESULT SetSyncPoint(BOOL sync) override;
    long GetActualDataLength() override { return m_lActual; }
    HRESULT SetActualDataLength(long length) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE** ppType) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE* pType) override;
    HRESULT IsDiscontinuity() override { return m_bDiscontinuity ? S_OK : S_FALSE; }
    HRESULT SetDiscontinuity(BOOL discontinuity) override;

    // [streaming thread] Points a sample of a CWrapAllocator at cBytes bytes
    // of the caller's memory, which must outlive the sample's trip; size and
    // data length become cBytes. E_UNEXPECTED on a sample that owns pool
    // memory (its buffer is not the caller's to move), E_INVALIDARG for a
    // negative size or a null pointer with a size.
    HRESULT SetPointer(BYTE* ptr, long cBytes);

private:
    friend class CMemAllocator;
    void resetForDelivery();

    CMemAllocator* const m_pAllocator;
    BYTE* m_pBuffer;
    long m_cbBuffer;
    std::atomic<ULONG> m_cRef{0};
    long m_lActual;
    bool m_bStartSet = false;
    bool m_bStopSet = false;
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_tStop = 0;
    bool m_bSyncPoint = false;
    bool m_bDiscontinuity = false;
    AM_MEDIA_TYPE* m_pMediaType = nullptr;
};

class CMemAllocator : public CUnknown, public IMemAllocator {
public:
    CMemAllocator(const char* name, IUnknown* outer, HRESULT* phr = nullptr);
    ~CMemAllocator() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // [host thread] While decommitted and with no buffer out. cBuffers and
    // cbBuffer must be positive, cbAlign a power of two (0 counts as 1),
    // cbPrefix not negative. *pActual gets what was set.
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    // [host thread] Allocates the buffers (once) and starts handing them out.
    HRESULT Commit() override;
    // [host thread] Stops handing out buffers and wakes every waiter.
    HRESULT Decommit() override;
    // [streaming thread] A free buffer, AddRef'd, waiting for one unless
    // flags holds AM_GBF_NOWAIT (then VFW_E_TIMEOUT). VFW_E_NOT_COMMITTED
    // while decommitted. Times, when given, are set on the sample.
    HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd,
                      DWORD flags) override;
    // Called by a sample whose count fell to zero; puts it back in the free list.
    HRESULT ReleaseBuffer(IMediaSample* pBuffer) override;

    // Buffers handed out and not yet back (for tests and diagnostics).
    long OutstandingBuffers();
    // False for a CWrapAllocator, whose samples borrow their memory.
    bool OwnsMemory() const { return m_bOwnsMemory; }

protected:
    // ownsMemory false: Commit makes the samples but no buffers for them.
    CMemAllocator(const char* name, IUnknown* outer, HRESULT* phr, bool ownsMemory);

private:
    void freeMemoryLocked();

    const bool m_bOwnsMemory = true;
    std::mutex m_mutex;
    std::condition_variable m_freed;
    ALLOCATOR_PROPERTIES m_props{0, 0, 1, 0};
    bool m_bCommitted = false;
    bool m_bPropsSet = false;
    std::vector<BYTE> m_memory;
    std::vector<CMediaSample*> m_samples; // all samples, owned
    std::vector<CMediaSample*> m_free;    // the ones ready to hand out
};

// The pool without memory: GetBuffer hands out a sample with no buffer (null
// pointer, size 0) that the taker points with SetPointer before use. cbBuffer
// of the properties is the most a taker will point a sample at (downstream
// sizes its own buffers from it); cbAlign and cbPrefix are not applied, the
// memory being the taker's.
class CWrapAllocator : public CMemAllocator {
public:
    CWrapAllocator(const char* name, IUnknown* outer, HRESULT* phr = nullptr);
};

#endif // K3_PLATFORM_DSHOW_MEM_ALLOCATOR_H
