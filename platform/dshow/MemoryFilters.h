// MemoryFilters.h - a source and a sink over memory, for tests and benchmarks.
//
// CMemorySource delivers a byte buffer as an audio stream of a given
// WAVEFORMATEX, in samples whose sizes follow a schedule (a list of byte
// counts, repeated until the data is used up; the last sample may be
// shorter), with times derived from nAvgBytesPerSec and discontinuity flags
// on chosen samples besides the first. CMemorySink keeps every byte it
// receives, the length and flags of every sample, and the ends of stream.
#ifndef K3_PLATFORM_DSHOW_MEMORY_FILTERS_H
#define K3_PLATFORM_DSHOW_MEMORY_FILTERS_H

#include "dshow/PushSource.h"
#include "dshow/RenderSink.h"

#include <mutex>
#include <set>
#include <vector>

class CMemorySource : public CPushSource {
public:
    // schedule: byte counts per sample, each above zero (E_INVALIDARG in
    // *phr otherwise); an empty schedule delivers the data in one sample.
    CMemorySource(const WAVEFORMATEX& wfx, std::vector<uint8_t> data, std::vector<long> schedule,
                  HRESULT* phr = nullptr);

    // Before the graph pauses: more buffers let the source run further ahead.
    void SetBufferCount(long count) { m_bufferCount = count; }
    // Sample indexes (0-based, in delivery order) flagged as discontinuities.
    void SetDiscontinuities(std::set<size_t> indexes) { m_discontinuities = std::move(indexes); }
    // A further type the output pin agrees to deliver (the bytes stay the same).
    void AddAcceptedType(const CMediaType& mt) { m_accepted.push_back(mt); }

    HRESULT GetMediaType(int position, CMediaType* pmt) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT FillBuffer(IMediaSample* pSample) override;
    HRESULT OnThreadStart() override;

private:
    WAVEFORMATEX m_wfx;
    std::vector<uint8_t> m_data;
    std::vector<long> m_schedule;
    std::set<size_t> m_discontinuities;
    std::vector<CMediaType> m_accepted;
    long m_bufferCount = 4;
    size_t m_pos = 0;    // fill thread
    size_t m_index = 0;  // fill thread
};

class CMemorySink : public CRenderSink {
public:
    explicit CMemorySink(HRESULT* phr = nullptr, bool writeBehind = false);

    // Only this type from now on (the default: any audio type).
    void SetAcceptedType(const CMediaType& mt);
    // Render fails with hr from sample index onwards (for error paths).
    void FailFrom(size_t index, HRESULT hr);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT Render(IMediaSample* pSample) override;
    HRESULT OnEndOfStream() override;

    // [any thread] Snapshots of what arrived.
    std::vector<uint8_t> Bytes();
    std::vector<long> Lengths();
    std::vector<size_t> Discontinuities();
    int EndOfStreamCount();
    CMediaType ConnectedType();
    void Clear();

private:
    std::mutex m_mutex;
    bool m_bOnlyType = false;
    CMediaType m_onlyType;
    CMediaType m_connectedType;
    std::vector<uint8_t> m_bytes;
    std::vector<long> m_lengths;
    std::vector<size_t> m_discontinuities;
    int m_eos = 0;
    size_t m_failFrom = SIZE_MAX;
    HRESULT m_failHr = S_OK;
};

#endif // K3_PLATFORM_DSHOW_MEMORY_FILTERS_H
