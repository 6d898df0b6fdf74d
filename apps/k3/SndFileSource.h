// SndFileSource.h - the graph's source: a push source that streams an audio
// file read with libsndfile.
//
// It reads ahead: the base's fill thread reads the file into free buffers of
// the connection's allocator while its delivery thread (the streaming thread)
// hands earlier buffers to the plug-in, so reading overlaps with processing.
#ifndef K3_APPS_SND_FILE_SOURCE_H
#define K3_APPS_SND_FILE_SOURCE_H

#include "StreamLayout.h"

#include "dshow/PushSource.h"

#include <sndfile.h>
#include <string>
#include <vector>

namespace k3host {

class SndFileSource final : public CPushSource {
public:
    // Buffers in the allocator: enough for the fill thread to stay a few
    // blocks ahead while the plug-in and the sink's writer each hold some.
    static constexpr long kBuffers = 12;

    // file: opened by the caller, read on the fill thread while the graph
    // runs; carry: the side channel for channels 3 and up (null for files of
    // one or two channels). Both outlive the filter.
    SndFileSource(SNDFILE* file, const StreamLayout& layout, ChannelCarry* carry, HRESULT* phr);

    // [host thread] The file's stream type only.
    HRESULT GetMediaType(int position, CMediaType* pmt) override;
    // [host thread] At least kBuffers buffers of one block each.
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    // [fill thread] One block of the file; S_FALSE at its end.
    HRESULT FillBuffer(IMediaSample* pSample) override;
    HRESULT OnThreadStart() override;

    const StreamLayout& Layout() const { return m_layout; }
    // Why reading stopped before the end of the file ("" when it did not).
    // Read after the graph stopped.
    const std::string& ReadError() const { return m_readError; }

private:
    SNDFILE* m_file;
    StreamLayout m_layout;
    ChannelCarry* m_carry;
    int64_t m_position = 0;          // fill thread
    std::vector<uint8_t> m_scratch;  // whole file frames, when channels are split
    std::vector<uint8_t> m_extra;    // the split-off channels of one block
    bool m_ended = false;
    std::string m_readError;
};

} // namespace k3host

#endif // K3_APPS_SND_FILE_SOURCE_H
