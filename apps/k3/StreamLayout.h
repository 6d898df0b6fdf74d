// StreamLayout.h - the shape of the stream between k3's file filters and the
// plug-in, and the side channel for the channels the plug-in does not see.
#ifndef K3_APPS_STREAM_LAYOUT_H
#define K3_APPS_STREAM_LAYOUT_H

#include "CommandLine.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

class CMediaType;

namespace k3host {

struct StreamLayout {
    SampleFormat format = SampleFormat::Float;
    int fileChannels = 2;   // channels of IN and OUT
    int streamChannels = 2; // channels through the graph: at most 2
    int sampleRate = 48000;
    int32_t blockFrames = 4096;

    int bytesPerSample() const { return format == SampleFormat::Float ? 4 : 2; }
    int blockAlign() const { return streamChannels * bytesPerSample(); }
    int extraChannels() const { return fileChannels - streamChannels; }
};

// The media type of the graph's connections: 16-bit PCM or 32-bit float
// WAVEFORMATEX audio.
void makeAudioType(const StreamLayout& layout, CMediaType* mt);
// True when *mt is exactly that type.
bool isAudioType(const StreamLayout& layout, const CMediaType* mt);

// Channels 3 and up of a many-channel file travel beside the graph: the
// source puts them in, frame by frame, and the sink takes as many frames as
// reach it, so they stay aligned with what the plug-in hands on. Samples are
// kept as raw bytes of the stream format.
class ChannelCarry {
public:
    explicit ChannelCarry(size_t frameBytes) : m_frameBytes(frameBytes) {}

    // [source reader thread]
    void put(const uint8_t* frames, size_t count)
    {
        std::lock_guard lock(m_mutex);
        m_bytes.insert(m_bytes.end(), frames, frames + count * m_frameBytes);
    }
    // [sink writer thread] Frames missing (a plug-in tail longer than the
    // input) come out as silence.
    void take(uint8_t* frames, size_t count)
    {
        std::lock_guard lock(m_mutex);
        const size_t want = count * m_frameBytes;
        const size_t have = std::min(want, m_bytes.size());
        std::copy(m_bytes.begin(), m_bytes.begin() + long(have), frames);
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + long(have));
        std::memset(frames + have, 0, want - have);
    }

private:
    std::mutex m_mutex;
    std::deque<uint8_t> m_bytes;
    size_t m_frameBytes;
};

} // namespace k3host

#endif // K3_APPS_STREAM_LAYOUT_H
