// SndFileSink.h - the graph's sink: a render sink that writes the stream to
// an audio file with libsndfile.
//
// It writes behind: Receive only queues the sample and a writer thread of
// the base writes the queue in order, so writing overlaps with the
// processing of the next buffers.
#ifndef K3_APPS_SND_FILE_SINK_H
#define K3_APPS_SND_FILE_SINK_H

#include "AtomicFile.h"
#include "Report.h"
#include "StreamLayout.h"

#include "dshow/RenderSink.h"

#include <atomic>
#include <functional>
#include <sndfile.h>
#include <string>
#include <vector>

namespace k3host {

class SndFileSink final : public CRenderSink {
public:
    // file: opened for writing by the caller and closed by it after the
    // graph stopped; carry: the side channel of channels 3 and up (null
    // without); measure: keep the peaks of channels 0 and 1.
    SndFileSink(SNDFILE* file, const StreamLayout& layout, ChannelCarry* carry, bool measure, HRESULT* phr);

    // [streaming thread] Called for each buffer as it arrives, before it is
    // queued for writing, with the frames received so far. It runs right
    // after the plug-in processed the buffer and before the plug-in can see
    // the end of the stream, which is when a host reads the plug-in's meters.
    std::function<void(int64_t)> onBuffer;

    // [host thread] The file's stream type only.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    // [writer thread]
    HRESULT Render(IMediaSample* pSample) override;
    HRESULT OnEndOfStream() override;

    const StreamLayout& Layout() const { return m_layout; }
    // Read after the graph stopped.
    int64_t FramesWritten() const { return m_framesWritten; }
    const std::string& WriteError() const { return m_writeError; }
    bool Completed() const { return m_completed; }
    void MeasuredPeaks(ChannelPeak out[2]) const;

private:
    // The base's input pin with the streaming-thread call-out.
    class TapPin final : public CRenderSinkPin {
    public:
        TapPin(SndFileSink* sink, CCritSec* lock, HRESULT* phr);
        // [streaming thread] onBuffer, then the base's Receive (which
        // queues the sample for the writer).
        HRESULT Receive(IMediaSample* pSample) override;

    private:
        SndFileSink* m_tapSink;
        int64_t m_frames = 0; // streaming thread
    };

    void measure(const BYTE* data, sf_count_t frames);

    SNDFILE* m_file;
    StreamLayout m_layout;
    ChannelCarry* m_carry;
    bool m_measure;
    std::atomic<bool> m_completed{false};
    int64_t m_framesWritten = 0; // writer thread
    double m_peak[2] = {0.0, 0.0};
    bool m_over[2] = {false, false};
    std::vector<uint8_t> m_side, m_scratch;
    std::string m_writeError;
};

// [main thread] Whether libsndfile can write `format` (SF_FORMAT_*) to a
// pipe. Containers that go back to fix their header on close (WAV, AIFF,
// CAF, ...) cannot; AU, raw and FLAC stream.
bool formatStreamsToPipe(int format);

// [main thread] Throws HostError (kExitOutput), naming `outName`, when `out`
// is a FIFO or pipe and `format` cannot be written to one. Call it before
// the long work: libsndfile refuses only after the pipe's reader came.
void checkPipeFormat(const AtomicFile& out, const std::string& outName, int format);

} // namespace k3host

#endif // K3_APPS_SND_FILE_SINK_H
