// NonFiniteTap.cpp
#include "NonFiniteTap.h"

#include "dshow/MediaType.h"

#include <cstring>

namespace k3host {

namespace {

constexpr uint32_t kExponent = 0x7F800000u; // all ones: infinity or NaN

inline uint32_t nonFinite(const float* p)
{
    uint32_t bits;
    std::memcpy(&bits, p, sizeof bits);
    return (bits & kExponent) == kExponent ? 1u : 0u;
}

} // namespace

size_t countNonFinite(const float* samples, size_t n, size_t* first)
{
    // Almost every buffer holds none: a branch-free pass over blocks of a
    // fixed size (which the compiler turns into vector code) finds out, and
    // only a buffer that has some is looked at sample by sample.
    constexpr size_t kBlock = 16;
    uint32_t any = 0;
    size_t i = 0;
    for (; i + kBlock <= n; i += kBlock)
        for (size_t k = 0; k < kBlock; ++k)
            any |= nonFinite(samples + i + k);
    for (; i < n; ++i)
        any |= nonFinite(samples + i);
    if (!any)
        return 0;
    size_t count = 0;
    for (i = 0; i < n; ++i) {
        if (nonFinite(samples + i)) {
            if (count++ == 0 && first)
                *first = i;
        }
    }
    return count;
}

NonFiniteTap::NonFiniteTap(const StreamLayout& layout, HRESULT* phr)
    : CTransInPlaceFilter("k3 non-finite count", nullptr, GUID_NULL, phr, false), m_layout(layout)
{
}

HRESULT NonFiniteTap::CheckInputType(const CMediaType* pmt)
{
    return isAudioType(m_layout, pmt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT NonFiniteTap::StartStreaming()
{
    m_frames = 0;
    m_count = 0;
    m_firstFrame = -1;
    return S_OK;
}

HRESULT NonFiniteTap::Transform(IMediaSample* pSample)
{
    // 16-bit samples are always finite.
    if (m_layout.format != SampleFormat::Float)
        return S_OK;
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    const int channels = m_layout.streamChannels;
    const int64_t frames = pSample->GetActualDataLength() / m_layout.blockAlign();
    size_t first = 0;
    const size_t n = countNonFinite(reinterpret_cast<const float*>(data), size_t(frames) * size_t(channels), &first);
    if (n > 0) {
        if (m_count == 0)
            m_firstFrame = m_frames + int64_t(first) / channels;
        m_count += int64_t(n);
    }
    m_frames += frames;
    return S_OK;
}

} // namespace k3host
