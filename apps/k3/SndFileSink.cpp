// SndFileSink.cpp
#include "SndFileSink.h"

#include "HostError.h"

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace k3host {

// Writes the graph's stream to an audio file, optionally keeping peaks on the way. The pin counts
// the frames of an arriving buffer and calls out before the base queues it; Render later measures
// the sample, joins the channels carried around the graph back on and writes the frames. The carry
// is asked for a number of frames, not a position, so samples must be rendered in the order the
// source read them. The functions at the end test beforehand whether a format can be written to a
// pipe.
SndFileSink::TapPin::TapPin(SndFileSink* sink, CCritSec* lock, HRESULT* phr)
    : CRenderSinkPin(sink, lock, phr, u"Input"), m_tapSink(sink)
{
}

HRESULT SndFileSink::TapPin::Receive(IMediaSample* pSample)
{
    if (m_tapSink->onBuffer && pSample) {
        // The count advances only while onBuffer is set, so a callback installed in mid-stream
        // would miss the earlier frames.
        m_frames += pSample->GetActualDataLength() / m_tapSink->m_layout.blockAlign();
        m_tapSink->onBuffer(m_frames);
    }
    return CRenderSinkPin::Receive(pSample);
}

SndFileSink::SndFileSink(SNDFILE* file, const StreamLayout& layout, ChannelCarry* carry, bool measure, HRESULT* phr)
    : CRenderSink("k3 file sink", nullptr, GUID_NULL, phr, true), m_file(file), m_layout(layout), m_carry(carry),
      m_measure(measure)
{
    // Our pin in place of the base's plain one; nothing is connected yet.
    delete m_pInput;
    m_pInput = new TapPin(this, &m_csFilter, phr);
}

HRESULT SndFileSink::CheckMediaType(const CMediaType* pmt)
{
    return isAudioType(m_layout, pmt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT SndFileSink::OnEndOfStream()
{
    m_completed = true;
    return S_OK;
}

void SndFileSink::MeasuredPeaks(ChannelPeak out[2]) const
{
    for (int c = 0; c < 2; ++c) {
        // Zero has no logarithm and gets the floor directly. A peak of 0.5 gives about -6.02 dB,
        // while 1e-8 would give -160 dB and is raised to -144.
        out[c].heldDb = m_peak[c] > 0.0 ? std::max(-144.0, 20.0 * std::log10(m_peak[c])) : -144.0;
        out[c].over = m_over[c];
    }
}

void SndFileSink::measure(const BYTE* data, sf_count_t frames)
{
    const int sc = m_layout.streamChannels;
    // A mono stream has only channel 0; the second peak then stays at zero.
    const int measured = std::min(sc, 2);
    if (m_layout.format == SampleFormat::Float) {
        const float* s = reinterpret_cast<const float*>(data);
        // With the running peak as std::max's first argument, a NaN sample compares false and
        // leaves the peak alone, whereas an infinity is kept.
        for (sf_count_t f = 0; f < frames; ++f)
            for (int c = 0; c < measured; ++c)
                m_peak[c] = std::max(m_peak[c], std::fabs(double(s[f * sc + c])));
        for (int c = 0; c < measured; ++c)
            m_over[c] = m_over[c] || m_peak[c] >= 1.0;
    } else {
        const int16_t* s = reinterpret_cast<const int16_t*>(data);
        for (sf_count_t f = 0; f < frames; ++f)
            for (int c = 0; c < measured; ++c) {
                // Widened to int, so that the absolute value of -32768 fits. That sample gives
                // exactly 1.0, but 32767 gives only about 0.99997, which is why the over flag
                // tests the sample and not the peak.
                const int v = s[f * sc + c];
                m_peak[c] = std::max(m_peak[c], std::abs(v) / 32768.0);
                m_over[c] = m_over[c] || v >= 32767 || v <= -32768;
            }
    }
}

HRESULT SndFileSink::Render(IMediaSample* pSample)
{
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    const sf_count_t frames = pSample->GetActualDataLength() / m_layout.blockAlign();
    if (frames <= 0)
        return S_OK;
    // Runs before the carried channels are joined on, while the data still has the stream's own
    // frame layout.
    if (m_measure)
        measure(data, frames);

    const void* out = data;
    if (m_layout.extraChannels() > 0) {
        // Channels 3 and up go back beside the processed pair.
        const size_t bps = size_t(m_layout.bytesPerSample());
        const size_t keep = size_t(m_layout.streamChannels) * bps;
        const size_t extra = size_t(m_layout.extraChannels()) * bps;
        m_side.resize(size_t(frames) * extra);
        // Has to ask for exactly this sample's frames; any other number would shift the carried
        // channels against all later samples.
        m_carry->take(m_side.data(), size_t(frames));
        m_scratch.resize(size_t(frames) * (keep + extra));
        // With two stream channels and four extra ones in float, each output frame is 8 bytes of
        // the sample followed by 16 carried bytes.
        for (sf_count_t f = 0; f < frames; ++f) {
            uint8_t* o = m_scratch.data() + size_t(f) * (keep + extra);
            std::memcpy(o, data + size_t(f) * keep, keep);
            std::memcpy(o + keep, m_side.data() + size_t(f) * extra, extra);
        }
        out = m_scratch.data();
    }
    const sf_count_t written = m_layout.format == SampleFormat::Float
                                   ? sf_writef_float(m_file, static_cast<const float*>(out), frames)
                                   : sf_writef_short(m_file, static_cast<const short*>(out), frames);
    // Added before the check, so a partial write is counted too.
    m_framesWritten += written;
    if (written != frames) {
        m_writeError = sf_strerror(m_file);
        return E_FAIL; // the base tells the graph and refuses later samples
    }
    return S_OK;
}

bool formatStreamsToPipe(int format)
{
    // Ask libsndfile itself: it knows which of its containers need to seek.
    // The header it writes on close is far smaller than a pipe's buffer.
    int ends[2];
    // Failing to get a pipe gives the same answer as a format that cannot stream.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = 48000;
    info.format = format;
    // SF_FALSE leaves the descriptor with this function, which closes both ends itself. The
    // reading end stays open until after sf_close, because writing the header to a pipe without a
    // reader would raise SIGPIPE.
    SNDFILE* probe = sf_open_fd(ends[1], SFM_WRITE, &info, SF_FALSE);
    const bool streams = probe != nullptr;
    if (probe)
        sf_close(probe);
    ::close(ends[0]);
    ::close(ends[1]);
    return streams;
}

void checkPipeFormat(const AtomicFile& out, const std::string& outName, int format)
{
    // The pipe test comes first, so other outputs skip the probe.
    if (!out.isPipe() || formatStreamsToPipe(format))
        return;
    SF_FORMAT_INFO fi{};
    // libsndfile looks the container's name up by the major format alone, so the sample encoding
    // is masked off.
    fi.format = format & SF_FORMAT_TYPEMASK;
    const std::string name =
        sf_command(nullptr, SFC_GET_FORMAT_INFO, &fi, sizeof fi) == 0 && fi.name ? fi.name : "this format";
    throw HostError(kExitOutput, "cannot write OUT '" + outName + "': it is a pipe, and " + name +
                                     " needs to seek back to its header; a pipe takes AU or raw audio "
                                     "(end OUT's name with .au or .raw, a symbolic link will do)");
}

} // namespace k3host
