// The shell's cost on the streaming path: a long float stereo buffer streamed
// through source -> shuffler filter -> sink in our graph, beside the bare
// K3SHproc call over the same data in the same buffer sizes. The ratio of the
// two (frames per second) is the figure to watch: the shell should stay above
// 0.9 of the bare kernel at 4096-frame buffers.
//
// BM_ShellGraph measures that ratio itself: every iteration times one graph
// run and then one bare-kernel pass over the same bytes, so both see the same
// machine load, and the counter x_bare is the median over the iterations of
// bare time / graph time (1.0 = the graph costs nothing beyond the kernel;
// the median keeps a burst of load on one side out of it). The roads:
// - copy: the memory source copies each block into an allocator buffer and
//   the sink counts what arrives (what the graph did before sources could
//   lend their memory). Not like for like: the kernel then works in a buffer
//   that stays in cache and never writes the long buffer back, which the bare
//   pass must, so the copy's cost is partly hidden;
// - lend: the source lends its buffer, every sample points into it and the
//   filter processes it where it lies, as the bare kernel does; the sink
//   counts;
// - lend+into: as lend, and the sink copies the output into a buffer the
//   caller allocated (a host that wants its output apart from its input pays
//   that copy; the bare kernel here still works in place).
#include "AmShell.h"
#include "K3Alg.h"
#include "K3ClassIds.h"
#include "K3Params.h"

#include "DLLLoader.h"
#include "dshow/FilterGraph.h"
#include "dshow/MemAllocator.h"
#include "dshow/MemoryFilters.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr size_t kFrames = size_t(1) << 20; // about 24 s at 44.1 kHz
constexpr int kSpatialEnhancer = 2;

const std::vector<uint8_t>& input()
{
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(kFrames * 2 * sizeof(float));
        std::mt19937 gen(1);
        std::uniform_real_distribution<float> u(-0.9f, 0.9f);
        for (size_t i = 0; i < kFrames * 2; ++i) {
            const float v = u(gen);
            std::memcpy(&d[i * 4], &v, 4);
        }
        return d;
    }();
    return data;
}

WAVEFORMATEX floatStereo()
{
    WAVEFORMATEX w{};
    w.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    w.nChannels = 2;
    w.nSamplesPerSec = 44100;
    w.wBitsPerSample = 32;
    w.nBlockAlign = 8;
    w.nAvgBytesPerSec = 44100 * 8;
    return w;
}

struct Shuffler {
    AmShell* shell = nullptr;
    IBaseFilter* filter = nullptr;

    Shuffler()
    {
        static std::string registry = "/tmp/k3bench-registry-" + std::to_string(getpid()) + ".sqlite3";
        setenv("K3_REGISTRY", registry.c_str(), 1);
        HRESULT hr = S_OK;
        cALGORITHM* alg = CreateK3Algorithm(k3::kCodeNIDS, kHostNative, nullptr, &hr);
        if (alg == nullptr) {
            std::fprintf(stderr, "bench: no shuffler (0x%08X)\n", unsigned(hr));
            std::abort();
        }
        shell = new AmShell(k3::kCodeNIDS, nullptr, k3::CLSID_K3Shuffler, alg, &hr);
        shell->NonDelegatingAddRef();
        // Asking for the filter binds the kernel, as every host does.
        shell->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
        shell->LoadPreset(kSpatialEnhancer);
        std::remove(registry.c_str());
    }
    ~Shuffler()
    {
        filter->Release();
        shell->NonDelegatingRelease();
    }
};

void BM_BareKernel(benchmark::State& state)
{
    const int32_t block = int32_t(state.range(0));
    Shuffler k3;
    const K3ProcessFunc process = k3.shell->GetProcess();
    if (process == nullptr) {
        state.SkipWithError("no kernel library bound");
        return;
    }
    std::vector<uint32_t> coefs(k3.shell->GetCoefBlock(), k3.shell->GetCoefBlock() + k3.shell->GetCoefBlockWords());
    std::vector<uint32_t> states(size_t(k3.shell->GetStateBlockWords()) + 1, 0);
    std::vector<uint8_t> data = input();
    for (auto _ : state) {
        for (size_t f = 0; f < kFrames; f += size_t(block)) {
            const int32_t n = int32_t(std::min<size_t>(size_t(block), kFrames - f));
            ZerlaSoundBuf rec[2] = {};
            rec[0] = {data.data() + f * 8, 2, K3_FORMAT_FLOAT32, 0, 0};
            rec[1] = {data.data() + f * 8 + 4, 2, K3_FORMAT_FLOAT32, 0, 0};
            int32_t produced = n;
            process(rec, 2, n, rec, 2, &produced, coefs.data(), states.data(), nullptr, 0);
        }
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kFrames));
}

// What a host pays without any plug-in logic: the source's copy of each
// block into a buffer, then the kernel on it.
void BM_CopyThenKernel(benchmark::State& state)
{
    const int32_t block = int32_t(state.range(0));
    Shuffler k3;
    const K3ProcessFunc process = k3.shell->GetProcess();
    if (process == nullptr) {
        state.SkipWithError("no kernel library bound");
        return;
    }
    std::vector<uint32_t> coefs(k3.shell->GetCoefBlock(), k3.shell->GetCoefBlock() + k3.shell->GetCoefBlockWords());
    std::vector<uint32_t> states(size_t(k3.shell->GetStateBlockWords()) + 1, 0);
    const std::vector<uint8_t>& data = input();
    std::vector<uint8_t> buffer(size_t(block) * 8);
    for (auto _ : state) {
        for (size_t f = 0; f < kFrames; f += size_t(block)) {
            const int32_t n = int32_t(std::min<size_t>(size_t(block), kFrames - f));
            std::memcpy(buffer.data(), data.data() + f * 8, size_t(n) * 8);
            ZerlaSoundBuf rec[2] = {};
            rec[0] = {buffer.data(), 2, K3_FORMAT_FLOAT32, 0, 0};
            rec[1] = {buffer.data() + 4, 2, K3_FORMAT_FLOAT32, 0, 0};
            int32_t produced = n;
            process(rec, 2, n, rec, 2, &produced, coefs.data(), states.data(), nullptr, 0);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kFrames));
}

// The bare kernel over a whole buffer in place, in blocks of `block` frames,
// with the shell's coefficients and a state block of its own.
struct BareKernel {
    K3ProcessFunc process = nullptr;
    std::vector<uint32_t> coefs;
    std::vector<uint32_t> states;

    explicit BareKernel(AmShell* shell)
        : process(shell->GetProcess()),
          coefs(shell->GetCoefBlock(), shell->GetCoefBlock() + shell->GetCoefBlockWords()),
          states(size_t(shell->GetStateBlockWords()) + 1, 0)
    {
    }
    void run(uint8_t* data, size_t frames, int32_t block)
    {
        for (size_t f = 0; f < frames; f += size_t(block)) {
            const int32_t n = int32_t(std::min<size_t>(size_t(block), frames - f));
            ZerlaSoundBuf rec[2] = {};
            rec[0] = {data + f * 8, 2, K3_FORMAT_FLOAT32, 0, 0};
            rec[1] = {data + f * 8 + 4, 2, K3_FORMAT_FLOAT32, 0, 0};
            int32_t produced = n;
            process(rec, 2, n, rec, 2, &produced, coefs.data(), states.data(), nullptr, 0);
        }
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
};

enum Road { kCopy = 0, kLend = 1, kLendInto = 2 };

// source -> K3 -> sink, connected and ready to run.
struct ShellGraph {
    Shuffler k3;
    CFilterGraph* graph = nullptr;
    CMemorySource* source = nullptr;
    CMemorySink* sink = nullptr;
    IPin* in = nullptr;
    IPin* out = nullptr;
    HRESULT connected = E_FAIL;

    ShellGraph(Road road, long block, std::vector<uint8_t>& lent, std::vector<uint8_t>& output)
    {
        HRESULT hr = S_OK;
        graph = new CFilterGraph(&hr);
        graph->AddRef();
        source = road == kCopy ? new CMemorySource(floatStereo(), input(), {block * 8}, &hr)
                               : new CMemorySource(floatStereo(), lent.data(), lent.size(), {block * 8}, &hr);
        source->AddRef();
        sink = new CMemorySink(&hr);
        sink->AddRef();
        if (road == kLendInto)
            sink->WriteInto(output.data(), output.size());
        else
            sink->CountOnly();
        graph->AddFilter(source, u"source");
        graph->AddFilter(k3.filter, u"K3");
        graph->AddFilter(sink, u"sink");
        k3.filter->FindPin(u"Input", &in);
        k3.filter->FindPin(u"Output", &out);
        connected = graph->ConnectDirect(source->GetPin(0), in, nullptr);
        if (SUCCEEDED(connected))
            connected = graph->ConnectDirect(out, sink->GetPin(0), nullptr);
    }
    HRESULT runToEnd()
    {
        HRESULT hr = graph->Run();
        if (SUCCEEDED(hr))
            hr = graph->WaitForCompletion(INFINITE_WAIT);
        graph->Stop();
        return hr;
    }
    ~ShellGraph()
    {
        in->Release();
        out->Release();
        graph->RemoveFilter(source);
        graph->RemoveFilter(k3.filter);
        graph->RemoveFilter(sink);
        source->Release();
        sink->Release();
        graph->Release();
    }
};

void BM_ShellGraph(benchmark::State& state)
{
    const long block = long(state.range(0));
    const auto road = Road(state.range(1));
    std::vector<uint8_t> lent = input();
    std::vector<uint8_t> output(road == kLendInto ? lent.size() : 0);
    ShellGraph g(road, block, lent, output);
    BareKernel bare(g.k3.shell);
    if (bare.process == nullptr) {
        state.SkipWithError("no kernel library bound");
        return;
    }
    if (FAILED(g.connected)) {
        state.SkipWithError("cannot connect the graph");
        return;
    }
    // The copying road leaves its source's bytes alone; the bare kernel
    // then works on a copy of its own.
    std::vector<uint8_t> own = road == kCopy ? input() : std::vector<uint8_t>();
    uint8_t* bareData = road == kCopy ? own.data() : lent.data();

    // Once before timing: the graph must give what the kernel gives, where
    // the output lands on this road.
    {
        std::vector<uint8_t> expected = input();
        BareKernel fresh(g.k3.shell);
        fresh.run(expected.data(), kFrames, int32_t(block));
        if (FAILED(g.runToEnd())) {
            state.SkipWithError("the graph failed");
            return;
        }
        const std::vector<uint8_t>* got = road == kLend ? &lent : road == kLendInto ? &output : nullptr;
        if (got != nullptr && *got != expected) {
            state.SkipWithError("the graph's output differs from the bare kernel's");
            return;
        }
        if (road != kCopy)
            lent = input();
    }

    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    ratios.reserve(1024);
    for (auto _ : state) {
        // Fresh audio each time, outside the timing: processed pass after
        // pass, the enhancer's gain would take the buffer to infinity.
        std::memcpy(bareData, input().data(), kFrames * 8);
        const auto t0 = Clock::now();
        if (road == kLendInto)
            g.sink->WriteInto(output.data(), output.size()); // also zeroes the counts
        else
            g.sink->CountOnly();
        const HRESULT hr = g.runToEnd();
        const auto t1 = Clock::now();
        bare.run(bareData, kFrames, int32_t(block));
        const auto t2 = Clock::now();
        if (FAILED(hr) || g.sink->ByteCount() != kFrames * 8) {
            state.SkipWithError("frames lost on the way");
            break;
        }
        const double graphTime = std::chrono::duration<double>(t1 - t0).count();
        ratios.push_back(std::chrono::duration<double>(t2 - t1).count() / graphTime);
        state.SetIterationTime(graphTime);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kFrames));
    if (!ratios.empty()) {
        std::nth_element(ratios.begin(), ratios.begin() + long(ratios.size() / 2), ratios.end());
        state.counters["x_bare"] = ratios[ratios.size() / 2];
    }
}

// The shell's own per-buffer work in isolation: one block-sized buffer
// processed again and again (it stays in cache), through Transform on one
// side and the bare kernel on the other. This is the figure the shell answers
// for; the graph figures above add the graph's own per-buffer work (and, on
// the copying road, the source's copy), which every host pays whatever the
// plug-in. Both sides copy the block in afresh before each pass: processed
// again and again, the enhancer's gain would take the samples to infinity
// and NaN within a few thousand passes, and the figures would be those of
// processing NaNs.
void BM_BareKernelBlock(benchmark::State& state)
{
    const int32_t block = int32_t(state.range(0));
    Shuffler k3;
    const K3ProcessFunc process = k3.shell->GetProcess();
    if (process == nullptr) {
        state.SkipWithError("no kernel library bound");
        return;
    }
    std::vector<uint32_t> coefs(k3.shell->GetCoefBlock(), k3.shell->GetCoefBlock() + k3.shell->GetCoefBlockWords());
    std::vector<uint32_t> states(size_t(k3.shell->GetStateBlockWords()) + 1, 0);
    const uint8_t* fresh = input().data();
    std::vector<uint8_t> data(size_t(block) * 8);
    for (auto _ : state) {
        std::memcpy(data.data(), fresh, size_t(block) * 8);
        ZerlaSoundBuf rec[2] = {};
        rec[0] = {data.data(), 2, K3_FORMAT_FLOAT32, 0, 0};
        rec[1] = {data.data() + 4, 2, K3_FORMAT_FLOAT32, 0, 0};
        int32_t produced = block;
        process(rec, 2, block, rec, 2, &produced, coefs.data(), states.data(), nullptr, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * block);
}

void BM_ShellTransformBlock(benchmark::State& state)
{
    const long block = long(state.range(0));
    Shuffler k3;
    CMediaType mt;
    const WAVEFORMATEX wfx = floatStereo();
    CreateAudioMediaType(&wfx, &mt);
    k3.shell->SetMediaType(PINDIR_INPUT, &mt);
    k3.shell->StartStreaming();

    HRESULT hr = S_OK;
    auto* allocator = new CMemAllocator("bench", nullptr, &hr);
    allocator->NonDelegatingAddRef();
    ALLOCATOR_PROPERTIES want{1, block * 8, 16, 0}, got{};
    allocator->SetProperties(&want, &got);
    allocator->Commit();
    IMediaSample* sample = nullptr;
    allocator->GetBuffer(&sample, nullptr, nullptr, 0);
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    const uint8_t* fresh = input().data();
    for (auto _ : state) {
        std::memcpy(buffer, fresh, size_t(block) * 8);
        sample->SetActualDataLength(block * 8);
        k3.shell->Transform(sample);
        benchmark::ClobberMemory();
    }
    if (sample->GetActualDataLength() != block * 8)
        state.SkipWithError("the shell shortened the buffer");
    state.SetItemsProcessed(int64_t(state.iterations()) * block);
    sample->Release();
    allocator->Decommit();
    allocator->NonDelegatingRelease();
    k3.shell->StopStreaming();
}

BENCHMARK(BM_BareKernelBlock)->Arg(4096)->Arg(512)->Arg(64);
BENCHMARK(BM_ShellTransformBlock)->Arg(4096)->Arg(512)->Arg(64);
BENCHMARK(BM_BareKernel)->Arg(4096)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyThenKernel)->Arg(4096)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShellGraph)
    ->ArgNames({"block", "road"})
    ->ArgsProduct({{4096, 512}, {kCopy, kLend, kLendInto}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace

BENCHMARK_MAIN();
