// ProcessGraph.cpp
#include "ProcessGraph.h"

#include "HostError.h"
#include "NonFiniteTap.h"
#include "SndFileSink.h"
#include "SndFileSource.h"

#include "com/HResultNames.h"
#include "dshow/FilterGraph.h"
#include "dshow/MediaType.h"

#include <algorithm>
#include <memory>

namespace k3host {

namespace {

// Holds one reference of a COM object for a scope.
template <typename T>
struct Held {
    T* p = nullptr;
    // Adds a reference of its own instead of taking over one from the caller; the destructor gives
    // back exactly that one. A null object is accepted here and in the destructor, but operator->
    // does not check for it.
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
    // A copy would release the same reference a second time without having added one.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* operator->() const { return p; }
};

// The pin comes back with a reference that the caller must release, as runProcessGraph does. Null
// means that the filter knows no pin of that name.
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

// The layout is taken by value, so the changed rate stays in here. QueryAccept refuses with
// S_FALSE, which is a success code, so SUCCEEDED would count a refusal as a yes; hence the
// comparison with S_OK.
bool acceptsRate(IPin* pin, StreamLayout layout, int rate)
{
    layout.sampleRate = rate;
    CMediaType mt;
    makeAudioType(layout, &mt);
    return pin->QueryAccept(&mt) == S_OK;
}

// The highest rate the plug-in's input takes in this layout: no interface
// tells it, so the pin is asked. 0 when it takes none of the usual rates
// either (the rate is then not the cause).
int highestRate(IPin* pin, const StreamLayout& layout)
{
    int lo = 0;
    // The rates must stay in rising order: each accepted one overwrites the last, so lo ends as
    // the highest of them.
    for (int rate : {8000, 44100, 48000})
        if (acceptsRate(pin, layout, rate))
            lo = rate;
    if (lo == 0)
        return 0;
    int hi = layout.sampleRate; // refused
    // Bisection: lo is an accepted rate and hi a refused one until they are neighbours. With lo
    // 48000 and hi 192000 the first question is 120000; if that is refused, the next is 84000. It
    // relies on the pin taking every rate up to its limit. If lo already lies at or above the
    // refused rate, the loop does not run and lo is returned as it is.
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        (acceptsRate(pin, layout, mid) ? lo : hi) = mid;
    }
    return lo;
}

std::string refusalText(IPin* pluginIn, const StreamLayout& layout, HRESULT hr)
{
    std::string text = "unsupported sample format: the K3 filter refuses " + streamText(layout) + " (" +
                       HResultText(hr) + ")";
    const int highest = highestRate(pluginIn, layout);
    // A limit at or above the stream's own rate shows that something other than the rate was
    // refused, so the hint is left out.
    if (highest > 0 && highest < layout.sampleRate)
        text += "; it takes at most " + std::to_string(highest) + " Hz";
    return text;
}

} // namespace

GraphResult runProcessGraph(const GraphRun& run)
{
    StreamLayout layout;
    layout.format = run.stream;
    layout.fileChannels = run.input->channels();
    // At most two channels go through the graph: a 6-channel file streams 2, a mono file 1.
    layout.streamChannels = std::min(layout.fileChannels, 2);
    layout.sampleRate = run.input->sampleRate();
    layout.blockFrames = run.blockFrames;

    // Declared outside the filters' scope because source and sink both keep working with this raw
    // pointer. It stays null when there are no extra channels.
    std::unique_ptr<ChannelCarry> carry;
    if (layout.extraChannels() > 0)
        carry = std::make_unique<ChannelCarry>(size_t(layout.extraChannels()) * size_t(layout.bytesPerSample()));

    SF_INFO outInfo{};
    outInfo.channels = layout.fileChannels;
    outInfo.samplerate = layout.sampleRate;
    outInfo.format = run.outputFormat;
    // SF_FALSE leaves the descriptor open after sf_close, so it still belongs to the caller. The
    // null handle below asks libsndfile for the error of the failed open.
    SNDFILE* out = run.outputFd >= 0 ? sf_open_fd(run.outputFd, SFM_WRITE, &outInfo, SF_FALSE)
                                     : sf_open(run.outputPath.c_str(), SFM_WRITE, &outInfo);
    if (!out)
        throw HostError(kExitOutput, std::string("cannot write OUT: ") + sf_strerror(nullptr));
    // A PEAK chunk costs the writer a pass over every sample; the report
    // already says where the peaks are.
    sf_command(out, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

    GraphResult result;
    // Failures are noted here and thrown only at the end, so that the plug-in leaves the graph and
    // the output is closed first. Every later step runs only while this is empty.
    std::string failure;
    ExitCode failureCode = kExitOk;
    {
        // The sink writes through `out`, so this scope has to end before sf_close.
        HRESULT hr = S_OK;
        Held<CFilterGraph> graph(new CFilterGraph(&hr));
        Held<SndFileSource> source(new SndFileSource(run.input->handle(), layout, carry.get(), &hr));
        Held<NonFiniteTap> tap(new NonFiniteTap(layout, &hr));
        Held<SndFileSink> sink(new SndFileSink(out, layout, carry.get(), run.measurePeaks, &hr));
        // Set before Run, because the streaming thread calls it.
        sink->onBuffer = run.onBuffer;

        graph->AddFilter(source.p, u"File source");
        graph->AddFilter(tap.p, u"Non-finite count");
        graph->AddFilter(sink.p, u"File sink");
        IPin* sourceOut = source->GetPin(0);
        // Whatever feeds the sink passes the counter first.
        IPin* tapIn = tap->GetPin(0);
        if (run.plugin) {
            hr = graph->AddFilter(run.plugin, u"K3");
            IPin* pluginIn = findPin(run.plugin, u"Input");
            IPin* pluginOut = findPin(run.plugin, u"Output");
            // Each branch tries its step only when the one before succeeded, and the assignment
            // inside the condition keeps hr for the message. A refused input counts as an input
            // error, since the file's format is the cause.
            if (FAILED(hr) || !pluginIn || !pluginOut) {
                failure = "the K3 filter has no Input and Output pins";
                failureCode = kExitModule;
            } else if (FAILED(hr = graph->ConnectDirect(sourceOut, pluginIn, nullptr))) {
                failure = refusalText(pluginIn, layout, hr);
                failureCode = kExitInput;
            } else if (FAILED(hr = graph->ConnectDirect(pluginOut, tapIn, nullptr))) {
                failure = "the K3 filter's output does not connect to the sample counter (" + HResultText(hr) + ")";
                failureCode = kExitFailed;
            }
            // Reached on success and failure alike, also when only one of the two pins was found.
            if (pluginIn)
                pluginIn->Release();
            if (pluginOut)
                pluginOut->Release();
        } else if (FAILED(hr = graph->ConnectDirect(sourceOut, tapIn, nullptr))) {
            failure = "the file source does not connect to the sample counter (" + HResultText(hr) + ")";
            failureCode = kExitFailed;
        }
        if (failure.empty() && FAILED(hr = graph->ConnectDirect(tap->GetPin(1), sink->GetPin(0), nullptr))) {
            failure = "the sample counter does not connect to the file sink (" + HResultText(hr) + ")";
            failureCode = kExitFailed;
        }

        if (failure.empty()) {
            hr = graph->Run();
            // The wait has no time limit, so it is entered only when the graph did start.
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
                // A successful hr alone does not prove that the whole file was written; the sink
                // must also have reached the end of the stream.
                failure = "processing stopped before the end of the stream";
                failureCode = kExitFailed;
            }
        }
        result.framesWritten = sink->FramesWritten();
        sink->MeasuredPeaks(result.measured);
        result.nonFinite = tap->Count();
        result.firstNonFiniteFrame = tap->FirstFrame();
        // The plug-in belongs to the caller and outlives this graph, so it must not stay joined to
        // it.
        if (run.plugin)
            graph->RemoveFilter(run.plugin);
    }
    // Closing writes the container's header; a full disk shows here too.
    const int closeError = sf_close(out);
    // An earlier failure wins over a close error, which may be just its consequence.
    if (!failure.empty())
        throw HostError(failureCode, failure);
    if (closeError != 0)
        throw HostError(kExitOutput, std::string("writing OUT failed: ") + sf_error_number(closeError));
    return result;
}

} // namespace k3host
