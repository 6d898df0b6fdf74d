// ProcessGraph.h - one pass of a file through the plug-in filter: the
// libsndfile source, the K3 filter and the libsndfile sink in a filter graph,
// run until the sink has written the end of the stream.
#ifndef K3_APPS_PROCESS_GRAPH_H
#define K3_APPS_PROCESS_GRAPH_H

#include "AudioFormat.h"
#include "Report.h"

#include <cstdint>
#include <functional>
#include <string>

struct IBaseFilter;

namespace k3host {

struct GraphRun {
    InputFile* input = nullptr;
    std::string outputPath; // the temporary file to write
    int outputFd = -1;      // >= 0: write this open descriptor instead (OUT "-")
    int outputFormat = 0;   // libsndfile format of OUT
    SampleFormat stream = SampleFormat::Float;
    int32_t blockFrames = 4096;
    IBaseFilter* plugin = nullptr; // null: no plug-in, the source feeds the sink directly
    bool measurePeaks = false;     // the sink measures channels 0 and 1 as it writes
    // [streaming thread] After each buffer left the plug-in: frames so far.
    std::function<void(int64_t)> onBuffer;
};

struct GraphResult {
    int64_t framesWritten = 0;
    // Peaks measured on what reached the sink (channels 0 and 1), for
    // components without meters of their own.
    ChannelPeak measured[2];
    // NaN and infinite samples among the streamed channels as they reached
    // the sink, and the frame of the first (-1: none).
    int64_t nonFinite = 0;
    int64_t firstNonFiniteFrame = -1;
};

// [main thread] Builds the graph (source -> plug-in -> a counter of
// non-finite samples -> sink), runs it and waits for completion. Throws
// HostError: kExitInput when reading fails or the plug-in refuses the
// stream (with the highest rate it takes, when the rate is the cause),
// kExitOutput when writing fails, kExitFailed when the graph cannot connect
// or stops with a failure.
GraphResult runProcessGraph(const GraphRun& run);

} // namespace k3host

#endif // K3_APPS_PROCESS_GRAPH_H
