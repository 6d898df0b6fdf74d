// SndFileSource.cpp
#include "SndFileSource.h"

#include "dshow/MediaType.h"

#include <cstring>

namespace k3host {

// Streams an audio file into the graph block by block, stamping each sample with times taken from
// a running frame count. DecideBufferSize secures buffers that hold a whole block, which
// FillBuffer relies on when it reads straight into a sample. OnThreadStart has to run before the
// first FillBuffer, as it resets the position and sizes the scratch buffer. Channels the stream
// does not take go through the carry to the sink.
SndFileSource::SndFileSource(SNDFILE* file, const StreamLayout& layout, ChannelCarry* carry, HRESULT* phr)
    : CPushSource("k3 file source", nullptr, GUID_NULL, phr), m_file(file), m_layout(layout), m_carry(carry)
{
    SetReadAhead(true);
}

HRESULT SndFileSource::GetMediaType(int position, CMediaType* pmt)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    makeAudioType(m_layout, pmt);
    return S_OK;
}

HRESULT SndFileSource::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps)
{
    const long blockBytes = long(m_layout.blockFrames) * m_layout.blockAlign();
    // Starts from the properties passed in and only raises them, so larger wishes survive.
    ALLOCATOR_PROPERTIES want = *pProps;
    want.cBuffers = std::max(want.cBuffers, kBuffers);
    want.cbBuffer = std::max(want.cbBuffer, blockBytes);
    want.cbAlign = std::max(want.cbAlign, 16L);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAlloc->SetProperties(&want, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may succeed with less than was asked, and a smaller buffer would be overrun by
    // a full block.
    return actual.cbBuffer >= blockBytes ? S_OK : E_FAIL;
}

HRESULT SndFileSource::OnThreadStart()
{
    m_position = 0;
    m_ended = false;
    // Needed only when frames are split: 1024 frames of six float channels take 24576 bytes.
    if (m_layout.extraChannels() > 0)
        m_scratch.resize(size_t(m_layout.blockFrames) * size_t(m_layout.fileChannels) *
                         size_t(m_layout.bytesPerSample()));
    return S_OK;
}

HRESULT SndFileSource::FillBuffer(IMediaSample* pSample)
{
    if (m_ended)
        return S_FALSE;
    const StreamLayout& l = m_layout;
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    const bool isFloat = l.format == SampleFormat::Float;
    const auto read = [&](void* dest) {
        return isFloat ? sf_readf_float(m_file, static_cast<float*>(dest), l.blockFrames)
                       : sf_readf_short(m_file, static_cast<short*>(dest), l.blockFrames);
    };

    sf_count_t got;
    if (l.extraChannels() == 0) {
        got = read(data);
    } else {
        // Each frame splits: the first two channels into the sample, the
        // rest beside the graph to the sink.
        got = read(m_scratch.data());
        const size_t bps = size_t(l.bytesPerSample());
        const size_t frameBytes = size_t(l.fileChannels) * bps;
        const size_t keep = size_t(l.streamChannels) * bps;
        // The clamp keeps a negative count from turning into a huge size.
        m_extra.resize(size_t(got > 0 ? got : 0) * (frameBytes - keep));
        for (sf_count_t f = 0; f < got; ++f) {
            const uint8_t* in = m_scratch.data() + size_t(f) * frameBytes;
            std::memcpy(data + size_t(f) * keep, in, keep);
            std::memcpy(m_extra.data() + size_t(f) * (frameBytes - keep), in + keep, frameBytes - keep);
        }
        if (got > 0)
            m_carry->put(m_extra.data(), size_t(got));
    }
    // A short count alone does not tell the end of the file from a failure; sf_error does.
    if (got < l.blockFrames) {
        if (sf_error(m_file) != SF_ERR_NO_ERROR) {
            m_readError = sf_strerror(m_file);
            return E_FAIL; // the base tells the graph (EC_ERRORABORT)
        }
        m_ended = true; // a short block is the file's last
    }
    // Reached when the file's length is a multiple of the block: the last full block does not set
    // m_ended, and the next read returns nothing.
    if (got <= 0)
        return S_FALSE;
    pSample->SetActualDataLength(long(got) * l.blockAlign());
    // Times are in units of 100 ns and computed from the total position, so rounding does not add
    // up and each stop equals the next start. At 44100 Hz, frame 1024 falls at 232199.
    REFERENCE_TIME start = m_position * 10000000 / l.sampleRate;
    REFERENCE_TIME stop = (m_position + got) * 10000000 / l.sampleRate;
    pSample->SetTime(&start, &stop);
    pSample->SetSyncPoint(TRUE);
    m_position += got;
    return S_OK;
}

} // namespace k3host
