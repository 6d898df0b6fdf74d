// MemoryFilters.cpp - memory source and sink.
#include "dshow/MemoryFilters.h"

#include "dshow/MemAllocator.h"

#include <algorithm>
#include <climits>
#include <cstring>

// --- CMemorySource ------------------------------------------------------------------

CMemorySource::CMemorySource(const WAVEFORMATEX& wfx, std::vector<uint8_t> data, std::vector<long> schedule,
                             HRESULT* phr)
    : CPushSource("memory source", nullptr, CLSID_K3MemorySource, phr), m_wfx(wfx), m_data(std::move(data)),
      m_schedule(std::move(schedule))
{
    // Taken from the member, not from the parameter, whose contents have been moved away by now.
    m_pData = m_data.data();
    m_size = m_data.size();
    finishInit(phr);
}

CMemorySource::CMemorySource(const WAVEFORMATEX& wfx, BYTE* data, size_t bytes, std::vector<long> schedule,
                             HRESULT* phr)
    : CPushSource("memory source", nullptr, CLSID_K3MemorySource, phr), m_wfx(wfx), m_schedule(std::move(schedule))
{
    m_pData = data;
    // A null pointer counts as no data, so FillBuffer reports the end at once instead of reading
    // through it.
    m_size = data ? bytes : 0;
    m_bLends = true;
    if (!data && bytes != 0 && phr)
        *phr = E_POINTER;
    finishInit(phr);
}

void CMemorySource::finishInit(HRESULT* phr)
{
    // Only the 18 bytes of the structure were copied. A nonzero cbSize would make
    // CreateAudioMediaType read extra bytes beyond m_wfx.
    m_wfx.cbSize = 0;
    // The single entry covers all the data, but is at least 1, because the check below refuses
    // zero even when there is nothing to deliver.
    if (m_schedule.empty())
        m_schedule.push_back(static_cast<long>(std::clamp<size_t>(m_size, 1, LONG_MAX)));
    for (long n : m_schedule)
        if (n <= 0 && phr)
            *phr = E_INVALIDARG;
}

HRESULT CMemorySource::GetMediaType(int position, CMediaType* pmt)
{
    if (position != 0)
        return VFW_S_NO_MORE_ITEMS;
    CMediaType mt;
    const HRESULT hr = CreateAudioMediaType(&m_wfx, &mt);
    if (FAILED(hr))
        return hr;
    *pmt = mt;
    return S_OK;
}

HRESULT CMemorySource::CheckMediaType(const CMediaType* pmt)
{
    // Added types are matched exactly, format bytes included; anything else is left to the base
    // class.
    for (const CMediaType& mt : m_accepted)
        if (mt == *pmt)
            return S_OK;
    return CPushSource::CheckMediaType(pmt);
}

HRESULT CMemorySource::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps)
{
    // Checked again because the constructor can report a bad schedule only when it was given phr.
    // A zero entry would keep FillBuffer from ever advancing.
    for (long n : m_schedule)
        if (n <= 0)
            return E_INVALIDARG;
    ALLOCATOR_PROPERTIES want = *pProps;
    // Raises the incoming request where needed and never lowers it: a schedule of 480 and 960
    // turns a request for 512 bytes into 960, while one for 4096 stays.
    want.cbBuffer = std::max(want.cbBuffer, *std::max_element(m_schedule.begin(), m_schedule.end()));
    want.cBuffers = std::max(want.cBuffers, m_bufferCount);
    want.cbAlign = std::max<long>(want.cbAlign, 16);
    ALLOCATOR_PROPERTIES actual;
    return pAlloc->SetProperties(&want, &actual);
}

HRESULT CMemorySource::OnThreadStart()
{
    // Each start of the thread delivers the data from the beginning again. Lent memory is then
    // read as the previous run left it.
    m_pos = 0;
    m_index = 0;
    return S_OK;
}

HRESULT CMemorySource::FillBuffer(IMediaSample* pSample)
{
    if (m_pos >= m_size)
        return S_FALSE;
    // The schedule wraps around: 450 bytes with a schedule of 100, 200 go out as 100, 200, 100 and
    // a last sample of 50.
    const size_t want = static_cast<size_t>(m_schedule[m_index % m_schedule.size()]);
    size_t n = std::min(want, m_size - m_pos);
    HRESULT hr = S_OK;
    if (m_bLends) {
        // The pin made our allocator a CWrapAllocator (LendsMemory), so its
        // samples are CMediaSamples without memory of their own.
        hr = static_cast<CMediaSample*>(pSample)->SetPointer(m_pData + m_pos, static_cast<long>(n));
        if (FAILED(hr))
            return hr;
    } else {
        BYTE* buffer = nullptr;
        hr = pSample->GetPointer(&buffer);
        if (FAILED(hr))
            return hr;
        // If the buffer is smaller than the scheduled size, the sample is cut short. Since m_pos
        // advances by the reduced n, the remaining bytes follow in the next sample.
        n = std::min(n, static_cast<size_t>(pSample->GetSize()));
        std::memcpy(buffer, m_pData + m_pos, n);
        hr = pSample->SetActualDataLength(static_cast<long>(n));
        if (FAILED(hr))
            return hr;
    }
    // Both times come from byte positions, so rounding does not add up and each stop equals the
    // next start. At 176400 bytes per second, position 17640 is 1000000 units of 100 ns, or 0.1 s.
    // A zero rate would divide by zero, so such samples carry no times.
    if (m_wfx.nAvgBytesPerSec > 0) {
        REFERENCE_TIME start = static_cast<REFERENCE_TIME>(m_pos) * 10000000 / m_wfx.nAvgBytesPerSec;
        REFERENCE_TIME stop = static_cast<REFERENCE_TIME>(m_pos + n) * 10000000 / m_wfx.nAvgBytesPerSec;
        pSample->SetTime(&start, &stop);
    }
    if (!m_discontinuities.empty() && m_discontinuities.count(m_index))
        pSample->SetDiscontinuity(TRUE);
    pSample->SetSyncPoint(TRUE);
    m_pos += n;
    ++m_index;
    return S_OK;
}

// --- CMemorySink --------------------------------------------------------------------

CMemorySink::CMemorySink(HRESULT* phr, bool writeBehind)
    : CRenderSink("memory sink", nullptr, CLSID_K3MemorySink, phr, writeBehind)
{
}

void CMemorySink::SetAcceptedType(const CMediaType& mt)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onlyType = mt;
    m_bOnlyType = true;
}

// The index is compared with m_samples, so it counts from the last Clear, CountOnly or WriteInto.
// An index of 3 lets three samples through and fails the fourth and those after it.
void CMemorySink::FailFrom(size_t index, HRESULT hr)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failFrom = index;
    m_failHr = hr;
}

void CMemorySink::CountOnly()
{
    // Only the counters restart. Bytes, lengths and flags kept earlier stay readable until Clear,
    // and so does the end-of-stream count.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mode = Mode::CountOnly;
    m_pTarget = nullptr;
    m_capacity = 0;
    m_samples = m_byteCount = m_discontinuityCount = 0;
}

void CMemorySink::WriteInto(BYTE* target, size_t capacity)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mode = Mode::WriteInto;
    m_pTarget = target;
    // A null target gets no capacity, so any sample with data fails as an overflow before the copy
    // is reached.
    m_capacity = target ? capacity : 0;
    m_samples = m_byteCount = m_discontinuityCount = 0;
}

HRESULT CMemorySink::CheckMediaType(const CMediaType* pmt)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bOnlyType)
        return *pmt == m_onlyType ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    return *pmt->Type() == MEDIATYPE_Audio ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CMemorySink::SetMediaType(const CMediaType* pmt)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connectedType = *pmt;
    return S_OK;
}

HRESULT CMemorySink::Render(IMediaSample* pSample)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_samples >= m_failFrom)
        return m_failHr;
    BYTE* data = nullptr;
    const HRESULT hr = pSample->GetPointer(&data);
    if (FAILED(hr))
        return hr;
    const long n = pSample->GetActualDataLength();
    const bool discontinuity = pSample->IsDiscontinuity() == S_OK;
    switch (m_mode) {
    case Mode::Keep:
        // Recorded before the length is appended, so the number is this sample's own index in
        // Lengths().
        if (discontinuity)
            m_discontinuities.push_back(m_lengths.size());
        m_lengths.push_back(n);
        m_bytes.insert(m_bytes.end(), data, data + n);
        break;
    case Mode::CountOnly:
        break;
    case Mode::WriteInto:
        // m_byteCount never exceeds m_capacity in this mode, so the subtraction cannot wrap. With
        // 900 of 1000 bytes used, a sample of 100 still fits and one of 101 is refused whole.
        if (static_cast<size_t>(n) > m_capacity - m_byteCount)
            return VFW_E_BUFFER_OVERFLOW;
        if (n > 0)
            std::memcpy(m_pTarget + m_byteCount, data, static_cast<size_t>(n));
        break;
    }
    // Counted only after the sample has been stored, so the error returns above leave the counts
    // unchanged.
    ++m_samples;
    m_byteCount += static_cast<uint64_t>(n);
    if (discontinuity)
        ++m_discontinuityCount;
    return S_OK;
}

HRESULT CMemorySink::OnEndOfStream()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_eos;
    return S_OK;
}

// Returns a copy made under the lock, so the caller can read it while Render goes on appending.
std::vector<uint8_t> CMemorySink::Bytes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
}

std::vector<long> CMemorySink::Lengths()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lengths;
}

std::vector<size_t> CMemorySink::Discontinuities()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_discontinuities;
}

int CMemorySink::EndOfStreamCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_eos;
}

CMediaType CMemorySink::ConnectedType()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connectedType;
}

uint64_t CMemorySink::SampleCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples;
}

uint64_t CMemorySink::ByteCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_byteCount;
}

uint64_t CMemorySink::DiscontinuityCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_discontinuityCount;
}

// Resets what has arrived but not the setup: mode, target, accepted type and failure index stay.
// In WriteInto mode the next sample is written at the start of the target again.
void CMemorySink::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bytes.clear();
    m_lengths.clear();
    m_discontinuities.clear();
    m_samples = m_byteCount = m_discontinuityCount = 0;
    m_eos = 0;
}
