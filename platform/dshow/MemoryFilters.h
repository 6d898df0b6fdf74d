// MemoryFilters.h - a source and a sink over memory, for tests, benchmarks
// and hosts that hold their audio in memory.
//
// CMemorySource delivers a byte buffer as an audio stream of a given
// WAVEFORMATEX, in samples whose sizes follow a schedule (a list of byte
// counts, repeated until the data is used up; the last sample may be
// shorter), with times derived from nAvgBytesPerSec and discontinuity flags
// on chosen samples besides the first. It either keeps a copy of the data and
// copies each block into an allocator buffer, or (the constructor that takes
// a pointer) lends the caller's memory: each sample points into it, and an
// in-place filter downstream processes the caller's buffer where it lies, as
// it would a mapped file.
//
// CMemorySink keeps every byte it receives, the length and flags of every
// sample, and the ends of stream; or, to stay off the streaming path's costs,
// only counts what passes (CountOnly) or copies it into one buffer the caller
// allocated beforehand (WriteInto).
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
    // Lends the caller's bytes instead of copying them: they must stay alive
    // and untouched by anyone else from Pause to Stop, and come back
    // processed in place (each sample's data length may have shortened, the
    // bytes past it are whatever the filters left). data may be null only
    // when bytes is 0.
    CMemorySource(const WAVEFORMATEX& wfx, BYTE* data, size_t bytes, std::vector<long> schedule,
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
    bool LendsMemory() const override { return m_bLends; }

private:
    void finishInit(HRESULT* phr);

    WAVEFORMATEX m_wfx;
    std::vector<uint8_t> m_data; // the copy we keep, unless we lend
    BYTE* m_pData = nullptr;     // the bytes delivered: m_data's or the caller's
    size_t m_size = 0;
    bool m_bLends = false;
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

    // How samples are rendered; set before the graph pauses. Keep (the
    // default) appends bytes, length and flags of each sample to what the
    // snapshots below return. CountOnly only counts samples, bytes and
    // discontinuities. WriteInto copies the bytes one after the other into
    // [target, target + capacity), which the caller keeps alive and leaves
    // alone until the stream has ended; a sample that does not fit is not
    // written at all and fails the stream with VFW_E_BUFFER_OVERFLOW. Neither
    // of the two allocates on the streaming path; both reset the counts.
    void CountOnly();
    void WriteInto(BYTE* target, size_t capacity);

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
    // [any thread] What arrived in any mode (a failed Render counts nothing).
    uint64_t SampleCount();
    uint64_t ByteCount();
    uint64_t DiscontinuityCount();
    void Clear();

private:
    enum class Mode { Keep, CountOnly, WriteInto };

    std::mutex m_mutex;
    bool m_bOnlyType = false;
    CMediaType m_onlyType;
    CMediaType m_connectedType;
    std::vector<uint8_t> m_bytes;
    std::vector<long> m_lengths;
    std::vector<size_t> m_discontinuities;
    Mode m_mode = Mode::Keep;
    BYTE* m_pTarget = nullptr;
    size_t m_capacity = 0;
    uint64_t m_samples = 0;
    uint64_t m_byteCount = 0;
    uint64_t m_discontinuityCount = 0;
    int m_eos = 0;
    size_t m_failFrom = SIZE_MAX;
    HRESULT m_failHr = S_OK;
};

#endif // K3_PLATFORM_DSHOW_MEMORY_FILTERS_H
