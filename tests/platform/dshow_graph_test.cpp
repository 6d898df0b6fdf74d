// The filter graph end to end: memory source -> in-place test filter ->
// memory sink. Negotiation and refusal, reconnection, block schedules,
// read-ahead and write-behind, discontinuities, end of stream with a tail,
// failures, stop in mid-stream and restart.
#include "dshow/FilterGraph.h"
#include "dshow/MemoryFilters.h"
#include "dshow/TransInPlaceFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// Runs a memory source, a bit-inverting filter and a memory sink in one graph, and compares the
// bytes, sample lengths and end-of-stream count at the sink with values worked out from the source
// data. Chain builds the graph and holds the references; a test sets its options, calls connect,
// then runToEnd, or Run and Stop where it needs to act in between. The filter appends its type and
// streaming callbacks to a string, so their order can be compared as text. The input side has to
// be connected before the output side, which offers the input's type.
constexpr CLSID CLSID_TestInvert = {0x5E1D0C3B, 0x7A2F, 0x4B19, {0x8E, 0x40, 0x61, 0x2A, 0x9C, 0x05, 0xD7, 0x3E}};

// Holds one reference on a COM object for the scope.
template <class T> class Ref {
public:
    // The object must not be null. A freshly created one carries no reference yet, so this AddRef
    // takes its first, and the Release in the destructor may be the one that destroys it.
    explicit Ref(T* p) : m_p(p) { m_p->AddRef(); }
    ~Ref() { m_p->Release(); }
    // A copy would release the object twice for one AddRef, so copying is ruled out.
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }

private:
    T* m_p;
};

WAVEFORMATEX pcm16Stereo() { return WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 48000, 48000 * 4, 4, 16, 0}; }
// Two channels of 4 bytes make a block of 8, so the average is 48000 * 8 = 384000 bytes per
// second; the 16-bit type above has blocks of 4.
WAVEFORMATEX float32Stereo() { return WAVEFORMATEX{WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 48000 * 8, 8, 32, 0}; }

CMediaType audioType(const WAVEFORMATEX& wfx)
{
    CMediaType mt;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
    // stand in a function that returns one.
    EXPECT_EQ(CreateAudioMediaType(&wfx, &mt), S_OK);
    return mt;
}

// Inverts every bit of every sample in place (byte-wise, so that any block
// split gives the same bytes). Checks the input the way an audio filter does
// and records what the base class calls, in order.
class CInvertFilter : public CTransInPlaceFilter {
public:
    explicit CInvertFilter(HRESULT* phr = nullptr) : CTransInPlaceFilter("invert", nullptr, CLSID_TestInvert, phr) {}

    HRESULT CheckInputType(const CMediaType* pmt) override
    {
        // Sixteen bytes is the least that holds wBitsPerSample, which the next check reads, so the
        // length has to be tested first.
        if (*pmt->Type() != MEDIATYPE_Audio || pmt->FormatLength() < 16 || pmt->IsTemporalCompressed())
            return E_INVALIDARG;
        if (onlyBits && WaveFormatOf(pmt)->wBitsPerSample != onlyBits)
            return E_INVALIDARG;
        return S_OK;
    }
    HRESULT SetMediaType(PIN_DIRECTION dir, const CMediaType* pmt) override
    {
        calls += dir == PINDIR_INPUT ? "setIn " : "setOut ";
        // As an in-place audio filter must: downstream dictates a new type,
        // so the input is reconnected with it.
        if (dir == PINDIR_OUTPUT && m_pInput->IsConnected() && *pmt != m_pInput->CurrentMediaType()) {
            // QueryFilterInfo hands out pGraph with a reference, which is released after the call.
            // Without a graph the reconnection is skipped and reconnectResult keeps S_FALSE.
            FILTER_INFO info{};
            QueryFilterInfo(&info);
            if (info.pGraph) {
                reconnectResult = info.pGraph->Reconnect(m_pInput);
                info.pGraph->Release();
            }
        }
        // A failed reconnection does not refuse the type here; a test finds it in reconnectResult.
        return S_OK;
    }
    HRESULT StartStreaming() override
    {
        calls += "start ";
        return S_OK;
    }
    HRESULT StopStreaming() override
    {
        calls += "stop ";
        return S_OK;
    }
    HRESULT Transform(IMediaSample* s) override
    {
        if (failTransform)
            return failTransform;
        BYTE* p = nullptr;
        s->GetPointer(&p);
        // The valid length counts, not the buffer size, since a sample can be shorter than its
        // buffer. The complement is computed as an int, hence the cast back to a byte.
        for (long i = 0; i < s->GetActualDataLength(); ++i)
            p[i] = static_cast<BYTE>(~p[i]);
        return S_OK;
    }
    // A tail of tailBytes bytes of 0x5A, in delivery buffers, before the end of stream.
    HRESULT EndOfStream() override
    {
        size_t remaining = tailBytes;
        while (remaining > 0) {
            IMediaSample* s = nullptr;
            // A failure here leaves the method before the base class is called, so no end of
            // stream is passed on in that case.
            HRESULT hr = m_pOutput->GetDeliveryBuffer(&s, nullptr, nullptr, 0);
            if (FAILED(hr))
                return hr;
            // Each piece is at most one buffer: 700 bytes with 300-byte buffers go out as 300, 300
            // and 100.
            const long n = static_cast<long>(std::min<size_t>(remaining, static_cast<size_t>(s->GetSize())));
            BYTE* p = nullptr;
            s->GetPointer(&p);
            std::memset(p, 0x5A, static_cast<size_t>(n));
            // The piece may be shorter than the buffer, so its length has to be set before Deliver
            // or the sink would see a wrong number of bytes.
            s->SetActualDataLength(n);
            hr = m_pOutput->Deliver(s);
            // Released whatever Deliver returned, so that the buffer can go back to its allocator
            // and be handed out again for the next piece.
            s->Release();
            // Anything but S_OK, S_FALSE included, ends the tail, yet the end of stream is still
            // sent on below.
            if (hr != S_OK)
                break;
            remaining -= static_cast<size_t>(n);
        }
        return CTransInPlaceFilter::EndOfStream();
    }

    // The pin pointers come without an added reference: a caller must not release them and must
    // keep the filter alive while using them.
    CTransInPlaceInputPin* Input() const { return m_pInput; }
    CTransInPlaceOutputPin* Output() const { return m_pOutput; }

    // Each entry ends with a blank, so an expected string must end with one too.
    std::string calls;
    // 0 accepts any sample size.
    WORD onlyBits = 0;
    HRESULT failTransform = S_OK;
    // S_FALSE stands until a reconnection is attempted, so S_OK shows that one took place and
    // succeeded.
    HRESULT reconnectResult = S_FALSE;
    size_t tailBytes = 0;
};

// The same seed gives the same bytes on each run, as the standard fixes the output of mt19937.
// Each byte is the low eight bits of one draw.
std::vector<uint8_t> randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

// Works on its by-value copy, so the vector a test passes in stays as it was and can still serve
// as the reference.
std::vector<uint8_t> inverted(std::vector<uint8_t> v)
{
    for (auto& b : v)
        b = static_cast<uint8_t>(~b);
    return v;
}

// A graph of the three filters, not yet connected.
struct Chain {
    explicit Chain(std::vector<uint8_t> data, std::vector<long> schedule = {4096}, bool writeBehind = false,
                   WAVEFORMATEX wfx = pcm16Stereo())
        : Chain(new CMemorySource(wfx, std::move(data), std::move(schedule)), writeBehind)
    {
    }
    // Takes a source that nobody references yet; the Ref member becomes its first holder. If the
    // source lends memory, that memory must outlive the chain.
    Chain(CMemorySource* memorySource, bool writeBehind)
        : graph(new CFilterGraph()), source(memorySource), filter(new CInvertFilter()),
          sink(new CMemorySink(nullptr, writeBehind))
    {
        EXPECT_EQ(graph->AddFilter(source.get(), u"source"), S_OK);
        EXPECT_EQ(graph->AddFilter(filter.get(), u"invert"), S_OK);
        EXPECT_EQ(graph->AddFilter(sink.get(), u"sink"), S_OK);
    }
    // The input goes first because the filter proposes its input's type to the sink. If the first
    // connection fails, the second is not tried.
    HRESULT connect()
    {
        HRESULT hr = graph->ConnectDirect(source->OutputPin(), filter->Input(), nullptr);
        if (FAILED(hr))
            return hr;
        return graph->ConnectDirect(filter->Output(), sink->InputPin(), nullptr);
    }
    // Stop follows the wait even when the stream failed, and the wait's result is returned, not
    // Stop's. If Run itself fails, neither is called.
    HRESULT runToEnd()
    {
        HRESULT hr = graph->Run();
        if (FAILED(hr))
            return hr;
        hr = graph->WaitForCompletion(20000);
        graph->Stop();
        return hr;
    }

    // Members are destroyed in reverse order, so the chain lets go of the graph last. The graph
    // has its own references to the filters, which keep them alive until then.
    Ref<CFilterGraph> graph;
    Ref<CMemorySource> source;
    Ref<CInvertFilter> filter;
    Ref<CMemorySink> sink;
};

TEST(DShowGraph, NegotiatesTheSourceTypeThroughTheFilter)
{
    // The chain lives in an inner scope so that it is gone when the count is read again; a leaked
    // reference would leave the count above this value.
    const LONG objectsBefore = ComModuleObjectCount();
    {
        Chain c(randomBytes(64, 1));
        ASSERT_EQ(c.connect(), S_OK);
        const CMediaType expected = audioType(pcm16Stereo());
        EXPECT_TRUE(c.filter->Input()->CurrentMediaType() == expected);
        EXPECT_TRUE(c.filter->Output()->CurrentMediaType() == expected);
        EXPECT_TRUE(c.sink->ConnectedType() == expected);
        EXPECT_EQ(c.filter->calls, "setIn setOut ");

        AM_MEDIA_TYPE mt{};
        ASSERT_EQ(c.filter->Output()->ConnectionMediaType(&mt), S_OK);
        EXPECT_TRUE(CMediaType(mt) == expected);
        // ConnectionMediaType gave mt a format block that belongs to the caller. The CMediaType
        // above worked on its own copy, so the original still has to be freed.
        FreeMediaType(mt);

        EXPECT_EQ(c.graph->ConnectDirect(c.source->OutputPin(), c.filter->Input(), nullptr), VFW_E_ALREADY_CONNECTED);
        // Both pins are already connected here as well, so the expected code shows that the
        // direction is checked before the connection state.
        EXPECT_EQ(c.graph->ConnectDirect(c.filter->Input(), c.source->OutputPin(), nullptr), VFW_E_INVALID_DIRECTION);
    }
    EXPECT_EQ(ComModuleObjectCount(), objectsBefore) << "graph, filters and allocators all released";
}

TEST(DShowGraph, RefusedTypesLeaveBothPinsUnconnected)
{
    struct Case {
        const char* name;
        WAVEFORMATEX sourceFormat;
        WORD filterOnlyBits;
        bool temporal; // explicit type marked temporally compressed
        HRESULT expected;
    };
    const Case cases[] = {
        {"filter takes 16-bit only, source has float", float32Stereo(), 16, false, VFW_E_TYPE_NOT_ACCEPTED},
        {"compressed type", pcm16Stereo(), 0, true, VFW_E_TYPE_NOT_ACCEPTED},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Chain c(randomBytes(8, 2), {4096}, false, k.sourceFormat);
        c.filter->onlyBits = k.filterOnlyBits;
        HRESULT hr;
        if (k.temporal) {
            CMediaType mt = audioType(k.sourceFormat);
            mt.SetTemporalCompression(TRUE);
            // The source has to accept the type first. Otherwise it would refuse the type itself
            // and the filter's check for temporal compression would not be reached.
            c.source->AddAcceptedType(mt);
            hr = c.graph->ConnectDirect(c.source->OutputPin(), c.filter->Input(), &mt);
        } else {
            hr = c.graph->ConnectDirect(c.source->OutputPin(), c.filter->Input(), nullptr);
        }
        EXPECT_EQ(hr, k.expected);
        EXPECT_FALSE(c.source->OutputPin()->IsConnected());
        EXPECT_FALSE(c.filter->Input()->IsConnected());
        // The empty string shows that a refused type does not get as far as SetMediaType on the
        // filter.
        EXPECT_EQ(c.filter->calls, "");
    }

    // A type the source does not offer is refused by the source itself.
    Chain c(randomBytes(8, 3));
    // The code is the same as for a refusal by the filter, but onlyBits is 0 here and the filter
    // would take the float type, so the refusal comes from the source.
    const CMediaType other = audioType(float32Stereo());
    EXPECT_EQ(c.graph->ConnectDirect(c.source->OutputPin(), c.filter->Input(), &other), VFW_E_TYPE_NOT_ACCEPTED);

    // A pin of a filter outside the graph.
    Ref<CMemorySink> stray(new CMemorySink());
    EXPECT_EQ(c.graph->ConnectDirect(c.source->OutputPin(), stray->InputPin(), nullptr), VFW_E_NOT_IN_GRAPH);
}

TEST(DShowGraph, DownstreamTypeReconnectsTheInput)
{
    Chain c(randomBytes(4096, 4));
    const CMediaType pcm = audioType(pcm16Stereo());
    const CMediaType flt = audioType(float32Stereo());
    // The source still offers PCM first, as the first connection shows, but it has to accept float
    // as well, or the later reconnection of the input would fail.
    c.source->AddAcceptedType(flt);
    c.sink->SetAcceptedType(flt);
    ASSERT_EQ(c.graph->ConnectDirect(c.source->OutputPin(), c.filter->Input(), nullptr), S_OK);
    EXPECT_TRUE(c.filter->Input()->CurrentMediaType() == pcm);

    // The filter proposes the input's type, which the sink refuses.
    EXPECT_EQ(c.graph->ConnectDirect(c.filter->Output(), c.sink->InputPin(), nullptr), VFW_E_TYPE_NOT_ACCEPTED);
    // With the sink's type the filter reconnects its input through the graph.
    ASSERT_EQ(c.graph->ConnectDirect(c.filter->Output(), c.sink->InputPin(), &flt), S_OK);
    EXPECT_EQ(c.filter->reconnectResult, S_OK);
    EXPECT_TRUE(c.filter->Input()->CurrentMediaType() == flt);
    EXPECT_TRUE(c.filter->Output()->CurrentMediaType() == flt);
    EXPECT_TRUE(c.sink->ConnectedType() == flt);

    // Checks that the reconnected input still carries the whole stream. The new type converts
    // nothing, so the count stays at 4096.
    EXPECT_EQ(c.runToEnd(), S_OK);
    EXPECT_EQ(c.sink->Bytes().size(), 4096u);
}

// One way to cut the stream and to spread the work over threads. The lengths in the schedule are
// used in turn and start over when they run out, until the data ends.
struct ScheduleCase {
    const char* name;
    std::vector<long> schedule;
    bool readAhead;
    bool writeBehind;
    bool lend = false; // the source lends the caller's memory (no copy)
};

class DShowGraphSchedule : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(DShowGraphSchedule, AnySplitGivesTheBytesOfOneBlock)
{
    const ScheduleCase& k = GetParam();
    // An odd size leaves a short last sample for the fixed blocks: 17 gives 1411 full samples and
    // one of 14 bytes, 4096 gives five full ones and one of 3521.
    const std::vector<uint8_t> data = randomBytes(24001, 5);
    // Declared before the chain, so a lending source still has its memory while the chain is torn
    // down. In the other cases it is not handed to the source and must stay unchanged.
    std::vector<uint8_t> memory = data;
    Chain c(k.lend ? new CMemorySource(pcm16Stereo(), memory.data(), memory.size(), k.schedule)
                   : new CMemorySource(pcm16Stereo(), data, k.schedule),
            k.writeBehind);
    c.source->SetReadAhead(k.readAhead);
    c.source->SetBufferCount(3);
    ASSERT_EQ(c.connect(), S_OK);
    ASSERT_EQ(c.runToEnd(), S_OK);

    EXPECT_EQ(c.sink->Bytes(), inverted(data));
    EXPECT_EQ(memory, k.lend ? inverted(data) : data) << "a lent buffer is processed where it lies, a kept one is copied";
    const std::vector<long> lengths = c.sink->Lengths();
    // Replays the schedule over the recorded lengths. Once the data is used up the wanted length
    // is 0, so an extra sample with bytes fails, while a missing one leaves offset short of the
    // data size.
    size_t offset = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
        const size_t want = std::min<size_t>(static_cast<size_t>(k.schedule[i % k.schedule.size()]), data.size() - offset);
        ASSERT_EQ(static_cast<size_t>(lengths[i]), want) << "sample " << i;
        offset += want;
    }
    EXPECT_EQ(offset, data.size());
    EXPECT_EQ(c.sink->Discontinuities(), std::vector<size_t>{0}) << "the first sample only";
    EXPECT_EQ(c.sink->EndOfStreamCount(), 1);
    EXPECT_EQ(c.filter->calls, "setIn setOut start stop ");
}

// The fixed seed gives the same 40 lengths to each case that calls this. How the distribution maps
// the draws is up to the standard library, so the lengths may differ between platforms; the test
// works out its expectations from the schedule itself.
std::vector<long> randomSchedule()
{
    std::mt19937 rng(6);
    std::uniform_int_distribution<long> size(1, 5000);
    std::vector<long> s(40);
    for (auto& n : s)
        n = size(rng);
    return s;
}

// The name field becomes part of the test name, so it must be unique and made of letters, digits
// or underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Splits, DShowGraphSchedule,
    ::testing::Values(ScheduleCase{"OneByte", {1}, false, false}, ScheduleCase{"Seventeen", {17}, false, false},
                      ScheduleCase{"Block4096", {4096}, false, false},
                      ScheduleCase{"OneBlock", {24001}, false, false},
                      ScheduleCase{"Random", randomSchedule(), false, false},
                      ScheduleCase{"RandomReadAhead", randomSchedule(), true, false},
                      ScheduleCase{"RandomWriteBehind", randomSchedule(), false, true},
                      ScheduleCase{"SeventeenBothThreads", {17}, true, true},
                      ScheduleCase{"OneByteLent", {1}, false, false, true},
                      ScheduleCase{"RandomLent", randomSchedule(), false, false, true},
                      ScheduleCase{"SeventeenLentBothThreads", {17}, true, true, true}),
    [](const ::testing::TestParamInfo<ScheduleCase>& info) { return std::string(info.param.name); });

TEST(DShowGraph, DiscontinuitiesPassThroughTheFilter)
{
    Chain c(randomBytes(1000, 7), {100});
    // The marks are sample indices: 1000 bytes in blocks of 100 make samples 0 to 9. Index 0 is
    // expected as well, because the first sample of a run counts as a discontinuity.
    c.source->SetDiscontinuities({3, 7});
    ASSERT_EQ(c.connect(), S_OK);
    ASSERT_EQ(c.runToEnd(), S_OK);
    EXPECT_EQ(c.sink->Discontinuities(), (std::vector<size_t>{0, 3, 7}));
}

TEST(DShowGraph, EndOfStreamTailComesFromTheOutputAllocatorBeforeTheEnd)
{
    // The filter sizes its tail buffers from the upstream allocator's
    // properties, which a lending source's allocator must report too.
    for (int variant = 0; variant < 3; ++variant) {
        const bool writeBehind = variant == 1;
        const bool lend = variant == 2;
        SCOPED_TRACE(writeBehind ? "write-behind" : lend ? "lent memory" : "direct");
        const std::vector<uint8_t> data = randomBytes(1000, 8);
        std::vector<uint8_t> memory = data;
        Chain c(lend ? new CMemorySource(pcm16Stereo(), memory.data(), memory.size(), {300})
                     : new CMemorySource(pcm16Stereo(), data, {300}),
                writeBehind);
        c.filter->tailBytes = 700; // more than one 300-byte buffer
        ASSERT_EQ(c.connect(), S_OK);
        ASSERT_EQ(c.runToEnd(), S_OK);
        // The tail is expected as plain 0x5A: it enters at the output pin and does not go through
        // Transform, so it is not inverted.
        std::vector<uint8_t> expected = inverted(data);
        expected.insert(expected.end(), 700, 0x5A);
        EXPECT_EQ(c.sink->Bytes(), expected);
        // The data gives 300, 300, 300 and 100. The tail starts in a new buffer instead of filling
        // up the 100-byte sample, and gives 300, 300 and 100.
        EXPECT_EQ(c.sink->Lengths(), (std::vector<long>{300, 300, 300, 100, 300, 300, 100}));
        EXPECT_EQ(c.sink->EndOfStreamCount(), 1);
    }
}

TEST(DShowGraph, FailuresEndTheRunWithTheFirstError)
{
    {
        Chain c(randomBytes(10000, 9), {100});
        c.sink->FailFrom(5, STG_E_MEDIUMFULL);
        ASSERT_EQ(c.connect(), S_OK);
        EXPECT_EQ(c.runToEnd(), STG_E_MEDIUMFULL);
        // Samples count from 0, so failing from 5 keeps samples 0 to 4 out of the hundred.
        EXPECT_EQ(c.sink->Lengths().size(), 5u);
    }
    {
        Chain c(randomBytes(10000, 10), {100}, true);
        c.sink->FailFrom(5, STG_E_WRITEFAULT);
        c.source->SetReadAhead(true);
        ASSERT_EQ(c.connect(), S_OK);
        // With both threads in play just the error code is compared, not the number of samples the
        // sink took before it.
        EXPECT_EQ(c.runToEnd(), STG_E_WRITEFAULT);
    }
    {
        Chain c(randomBytes(10000, 11), {100});
        c.filter->failTransform = E_OUTOFMEMORY;
        ASSERT_EQ(c.connect(), S_OK);
        long ev = 0;
        // Run succeeds because it starts the stream and no more; the transform's error comes back
        // from the wait. The calls are made one by one here because runToEnd does not pass on the
        // event code.
        ASSERT_EQ(c.graph->Run(), S_OK);
        EXPECT_EQ(c.graph->WaitForCompletion(20000, &ev), E_OUTOFMEMORY);
        EXPECT_EQ(ev, EC_ERRORABORT);
        EXPECT_EQ(c.graph->Stop(), S_OK);
        EXPECT_TRUE(c.sink->Bytes().empty());
    }
}

TEST(DShowGraph, StopsInMidStreamAndRunsAgainFromTheStart)
{
    for (bool threads : {false, true}) {
        SCOPED_TRACE(threads ? "read-ahead, write-behind" : "one thread");
        // With 200000 one-byte samples, the Stop right after Run falls in mid-stream. A much
        // shorter stream could end first, and the size check below would fail.
        const std::vector<uint8_t> data = randomBytes(200000, 12);
        Chain c(data, {1}, threads);
        c.source->SetReadAhead(threads);
        ASSERT_EQ(c.connect(), S_OK);
        ASSERT_EQ(c.graph->Run(), S_OK);
        EXPECT_EQ(c.graph->Stop(), S_OK);
        // A stopped graph answers that it is in the wrong state; it does not report a completed
        // run.
        EXPECT_EQ(c.graph->WaitForCompletion(0), VFW_E_WRONG_STATE);
        EXPECT_LT(c.sink->Bytes().size(), data.size());

        // Empties the sink, so that the comparison below covers the second run alone.
        c.sink->Clear();
        ASSERT_EQ(c.runToEnd(), S_OK);
        EXPECT_EQ(c.sink->Bytes(), inverted(data));
        EXPECT_EQ(c.sink->Discontinuities().front(), 0u);
        // There is no second setIn or setOut: the connections and their types survive a stop, and
        // a new run repeats start and stop alone.
        EXPECT_EQ(c.filter->calls, "setIn setOut start stop start stop ");
    }
}

TEST(DShowGraph, ConnectionChangesWaitForStop)
{
    // 1048576 one-byte samples keep the graph running through the four refused calls below.
    Chain c(std::vector<uint8_t>(1 << 20, 0), {1});
    ASSERT_EQ(c.connect(), S_OK);
    ASSERT_EQ(c.graph->Run(), S_OK);
    EXPECT_EQ(c.graph->Disconnect(c.filter->Input()), VFW_E_NOT_STOPPED);
    EXPECT_EQ(c.graph->Reconnect(c.filter->Input()), VFW_E_NOT_STOPPED);
    // The pin refuses by itself too, so going around the graph does not break a connection while
    // data flows.
    EXPECT_EQ(c.filter->Input()->Disconnect(), VFW_E_NOT_STOPPED);
    EXPECT_EQ(c.graph->RemoveFilter(c.filter.get()), VFW_E_NOT_STOPPED);
    EXPECT_EQ(c.graph->Stop(), S_OK);
    // Removal breaks the filter's connections on its own; no Disconnect is needed first. The
    // chain's reference keeps the filter alive for the query below.
    EXPECT_EQ(c.graph->RemoveFilter(c.filter.get()), S_OK);
    EXPECT_FALSE(c.source->OutputPin()->IsConnected()) << "both ends of the filter's connections are broken";
    EXPECT_FALSE(c.sink->InputPin()->IsConnected());
    FILTER_INFO info{};
    EXPECT_EQ(c.filter->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.pGraph, nullptr);
}

TEST(DShowFilter, AnswersItsInterfacesPinsAndGraph)
{
    Chain c(randomBytes(4, 13));
    IBaseFilter* filter = c.filter.get();

    struct Case {
        const IID* iid;
        HRESULT expected;
    };
    const Case cases[] = {{&IID_IBaseFilter, S_OK},   {&IID_IMediaFilter, S_OK}, {&IID_IPersist, S_OK},
                          {&IID_IAMovieSetup, S_OK},  {&IID_IUnknown, S_OK},     {&IID_IPin, E_NOINTERFACE},
                          {&IID_IPersistStream, E_NOINTERFACE}};
    for (const Case& k : cases) {
        void* p = nullptr;
        EXPECT_EQ(filter->QueryInterface(*k.iid, &p), k.expected);
        // A returned pointer carries a reference to give back. The cast holds because each of
        // these interfaces begins with the methods of IUnknown. A null pointer is right just where
        // a refusal is expected, which the else branch checks.
        if (p)
            static_cast<IUnknown*>(p)->Release();
        else
            EXPECT_NE(k.expected, S_OK);
    }

    CLSID clsid{};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestInvert);

    FILTER_INFO info{};
    ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.achName), u"invert");
    // The cast through IFilterGraph says which IUnknown base of the graph object is meant, so both
    // sides can be compared as the same pointer.
    EXPECT_EQ(static_cast<IUnknown*>(info.pGraph), static_cast<IUnknown*>(static_cast<IFilterGraph*>(c.graph.get())));
    info.pGraph->Release();

    IPin* pin = nullptr;
    ASSERT_EQ(filter->FindPin(u"Input", &pin), S_OK);
    PIN_INFO pinInfo{};
    ASSERT_EQ(pin->QueryPinInfo(&pinInfo), S_OK);
    EXPECT_EQ(pinInfo.dir, PINDIR_INPUT);
    EXPECT_EQ(std::u16string(pinInfo.achName), u"Input");
    EXPECT_EQ(pinInfo.pFilter, filter);
    // The filter in PIN_INFO comes with a reference of its own, separate from the one on the pin,
    // so both are released.
    pinInfo.pFilter->Release();
    void* transport = nullptr;
    EXPECT_EQ(pin->QueryInterface(IID_IMemInputPin, &transport), S_OK);
    static_cast<IMemInputPin*>(transport)->Release();
    pin->Release();
    EXPECT_EQ(filter->FindPin(u"Output", &pin), S_OK);
    pin->Release();
    EXPECT_EQ(filter->FindPin(u"Side", &pin), VFW_E_NOT_FOUND);

    IEnumPins* pins = nullptr;
    ASSERT_EQ(filter->EnumPins(&pins), S_OK);
    IPin* both[3] = {};
    ULONG fetched = 0;
    // Asking for three pins when there are two gives S_FALSE, with the true number in fetched.
    // Just the first two entries hold pointers to release.
    EXPECT_EQ(pins->Next(3, both, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    both[0]->Release();
    both[1]->Release();
    pins->Release();

    IBaseFilter* found = nullptr;
    EXPECT_EQ(c.graph->FindFilterByName(u"sink", &found), S_OK);
    found->Release();
    // A new object with no reference yet: the graph's becomes its only one.
    auto* second = new CMemorySink();
    EXPECT_EQ(c.graph->AddFilter(second, u"sink"), S_OK);
    FILTER_INFO renamed{};
    // The raw pointer is good as long as the graph holds the filter. There is no Release for it
    // here, since this scope took no reference.
    second->QueryFilterInfo(&renamed);
    EXPECT_EQ(std::u16string(renamed.achName), u"sink 1") << "a taken name gets a number";
    renamed.pGraph->Release();

    IAMovieSetup* setup = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&setup)), S_OK);
    EXPECT_EQ(setup->Register(), E_NOTIMPL);
    setup->Release();
}

TEST(DShowGraph, CountingAndPreallocatedSinksSeeTheWholeStream)
{
    const std::vector<uint8_t> data = randomBytes(10000, 14);
    struct Case {
        const char* name;
        bool countOnly;
        size_t capacity; // WriteInto's buffer
        HRESULT expected;
        uint64_t samples; // rendered
    };
    // 10000 bytes in 300-byte samples make 33 full ones and a last one of 100, hence 34.
    const Case cases[] = {
        {"count only", true, 0, S_OK, 34},
        {"into a buffer of the stream's size", false, 10000, S_OK, 34},
        {"into a larger buffer", false, 12000, S_OK, 34},
        // 300-byte samples: 16 fit in 4900 bytes, the 17th overflows.
        {"into a buffer too small", false, 4900, VFW_E_BUFFER_OVERFLOW, 16},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Chain c(data, {300});
        c.source->SetDiscontinuities({5});
        // One byte more than the capacity, filled with a pattern, so a write past the end shows
        // even when the stream fills the buffer exactly.
        std::vector<uint8_t> target(k.capacity + 1, 0xEE);
        if (k.countOnly)
            c.sink->CountOnly();
        else
            c.sink->WriteInto(target.data(), k.capacity);
        ASSERT_EQ(c.connect(), S_OK);
        EXPECT_EQ(c.runToEnd(), k.expected);
        EXPECT_EQ(c.sink->SampleCount(), k.samples);
        // 34 * 300 is 10200, more than the stream holds, so the minimum gives 10000; 16 * 300
        // gives 4800.
        EXPECT_EQ(c.sink->ByteCount(), std::min<uint64_t>(k.samples * 300, data.size()));
        // Samples 0 and 5 are marked, and the second mark counts once sample 5 has been rendered.
        EXPECT_EQ(c.sink->DiscontinuityCount(), k.samples > 5 ? 2u : 1u);
        EXPECT_TRUE(c.sink->Bytes().empty()) << "nothing kept";
        if (k.countOnly)
            continue;
        const std::vector<uint8_t> expected = inverted(data);
        const size_t written = static_cast<size_t>(c.sink->ByteCount());
        EXPECT_TRUE(std::equal(target.begin(), target.begin() + static_cast<long>(written), expected.begin()));
        // In the small buffer this covers bytes 4800 to 4899 too: a sample that does not fit is
        // left out whole, not written in part.
        EXPECT_TRUE(std::all_of(target.begin() + static_cast<long>(written), target.end(),
                                [](uint8_t b) { return b == 0xEE; }))
            << "nothing written past the stream or the capacity";
    }
}

TEST(DShowGraph, LendingSourceWithNoBytesEndsTheStreamAtOnce)
{
    // A null pointer and an empty schedule are accepted because the size is 0. The run then
    // completes with no sample and one end of stream.
    Chain c(new CMemorySource(pcm16Stereo(), nullptr, 0, {}), false);
    ASSERT_EQ(c.connect(), S_OK);
    ASSERT_EQ(c.runToEnd(), S_OK);
    EXPECT_TRUE(c.sink->Lengths().empty());
    EXPECT_EQ(c.sink->EndOfStreamCount(), 1);

    HRESULT hr = S_OK;
    // The error comes back through the constructor's last argument. The object exists all the
    // same, so Ref takes a reference and drops it to destroy it.
    Ref<CMemorySource> bad(new CMemorySource(pcm16Stereo(), nullptr, 10, {}, &hr));
    EXPECT_EQ(hr, E_POINTER) << "bytes without memory";
}

} // namespace
