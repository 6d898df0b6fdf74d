// ProcessGraph.cpp
#include "ProcessGraph.h"

#include "HostError.h"
#include "SndFileSink.h"
#include "SndFileSource.h"

#include "com/HResultNames.h"
#include "dshow/FilterGraph.h"

#include <algorithm>
#include <memory>

namespace k3host {

namespace {

// Holds one reference of a COM object for a scope.
template <typename T>
struct Held {
    T* p = nullptr;
    explicit Held(T* object) : p(object)
    {
        if (p)
            p->AddRef();
    }
    ~Held()
    {
        if (p)
            p->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* operator->() const { return p; }
};

IPin* findPin(IBaseFilter* filter, const char16_t* name)
{
    IPin* pin = nullptr;
    if (FAILED(filter->FindPin(name, &pin)))
        return nullptr;
    return pin;
}

std::string streamText(const StreamLayout& l)
{
    return std::to_string(l.streamChannels) + "-channel " + sampleFormatName(l.format) + " at " +
           std::to_string(l.sampleRate) + " Hz";
}

} // namespace

GraphResult runProcessGraph(const GraphRun& run)
{
    StreamLayout layout;
    layout.format = run.stream;
    layout.fileChannels = run.input->channels();
    layout.streamChannels = std::min(layout.fileChannels, 2);
    layout.sampleRate = run.input->sampleRate();
    layout.blockFrames = run.blockFrames;

    std::unique_ptr<ChannelCarry> carry;
    if (layout.extraChannels() > 0)
        carry = std::make_unique<ChannelCarry>(size_t(layout.extraChannels()) * size_t(layout.bytesPerSample()));

    SF_INFO outInfo{};
    outInfo.channels = layout.fileChannels;
    outInfo.samplerate = layout.sampleRate;
    outInfo.format = run.outputFormat;
    SNDFILE* out = sf_open(run.outputPath.c_str(), SFM_WRITE, &outInfo);
    if (!out)
        throw HostError(kExitOutput, std::string("cannot write OUT: ") + sf_strerror(nullptr));
    // A PEAK chunk costs the writer a pass over every sample; the report
    // already says where the peaks are.
    sf_command(out, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

    GraphResult result;
    std::string failure;
    ExitCode failureCode = kExitOk;
    {
        HRESULT hr = S_OK;
        Held<CFilterGraph> graph(new CFilterGraph(&hr));
        Held<SndFileSource> source(new SndFileSource(run.input->handle(), layout, carry.get(), &hr));
        Held<SndFileSink> sink(new SndFileSink(out, layout, carry.get(), run.measurePeaks, &hr));
        sink->onBuffer = run.onBuffer;

        graph->AddFilter(source.p, u"File source");
        graph->AddFilter(sink.p, u"File sink");
        IPin* sourceOut = source->GetPin(0);
        IPin* sinkIn = sink->GetPin(0);
        if (run.plugin) {
            hr = graph->AddFilter(run.plugin, u"K3");
            IPin* pluginIn = findPin(run.plugin, u"Input");
            IPin* pluginOut = findPin(run.plugin, u"Output");
            if (FAILED(hr) || !pluginIn || !pluginOut) {
                failure = "the K3 filter has no Input and Output pins";
                failureCode = kExitModule;
            } else if (FAILED(hr = graph->ConnectDirect(sourceOut, pluginIn, nullptr))) {
                failure = "unsupported sample format: the K3 filter refuses " + streamText(layout) + " (" +
                          HResultText(hr) + ")";
                failureCode = kExitInput;
            } else if (FAILED(hr = graph->ConnectDirect(pluginOut, sinkIn, nullptr))) {
                failure = "the K3 filter's output does not connect to the file sink (" + HResultText(hr) + ")";
                failureCode = kExitFailed;
            }
            if (pluginIn)
                pluginIn->Release();
            if (pluginOut)
                pluginOut->Release();
        } else if (FAILED(hr = graph->ConnectDirect(sourceOut, sinkIn, nullptr))) {
            failure = "the file source does not connect to the file sink (" + HResultText(hr) + ")";
            failureCode = kExitFailed;
        }

        if (failure.empty()) {
            hr = graph->Run();
            if (SUCCEEDED(hr))
                hr = graph->WaitForCompletion(INFINITE_WAIT);
            graph->Stop();
            // The most specific cause first: a file that failed says why.
            if (!source->ReadError().empty()) {
                failure = "reading IN failed: " + source->ReadError();
                failureCode = kExitInput;
            } else if (!sink->WriteError().empty()) {
                failure = "writing OUT failed: " + sink->WriteError();
                failureCode = kExitOutput;
            } else if (FAILED(hr)) {
                failure = "processing failed: " + HResultText(hr);
                failureCode = kExitFailed;
            } else if (!sink->Completed()) {
                failure = "processing stopped before the end of the stream";
                failureCode = kExitFailed;
            }
        }
        result.framesWritten = sink->FramesWritten();
        sink->MeasuredPeaks(result.measured);
        if (run.plugin)
            graph->RemoveFilter(run.plugin);
    }
    // Closing writes the container's header; a full disk shows here too.
    const int closeError = sf_close(out);
    if (!failure.empty())
        throw HostError(failureCode, failure);
    if (closeError != 0)
        throw HostError(kExitOutput, std::string("writing OUT failed: ") + sf_error_number(closeError));
    return result;
}

} // namespace k3host
