// The shell's cost on the streaming path: a long float stereo buffer streamed
// through source -> shuffler filter -> sink in our graph, beside the bare
// K3SHproc call over the same data in the same buffer sizes. The ratio of the
// two (frames per second) is the figure to watch: the shell should stay above
// 0.9 of the bare kernel at 4096-frame buffers.
#include "AmShell.h"
#include "K3Alg.h"
#include "K3ClassIds.h"
#include "K3Params.h"

#include "DLLLoader.h"
#include "dshow/FilterGraph.h"
#include "dshow/MemAllocator.h"
#include "dshow/MemoryFilters.h"
#include "dshow/RenderSink.h"

#include <benchmark/benchmark.h>

#include <atomic>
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

// A sink that only counts, so the graph's figure holds no copy the host
// would not make.
constexpr CLSID kCountingSink = {0x6B1D2E40, 0x52A7, 0x4C19, {0x8E, 0x33, 0x07, 0xD1, 0x9A, 0x64, 0x2F, 0x15}};

class CountingSink final : public CRenderSink {
public:
    explicit CountingSink(HRESULT* phr) : CRenderSink("counting sink", nullptr, kCountingSink, phr) {}
    HRESULT CheckMediaType(const CMediaType* pmt) override
    {
        return *pmt->Type() == MEDIATYPE_Audio ? S_OK : S_FALSE;
    }
    HRESULT Render(IMediaSample* pSample) override
    {
        bytes += uint64_t(pSample->GetActualDataLength());
        return S_OK;
    }
    std::atomic<uint64_t> bytes{0};
};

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

void BM_ShellGraph(benchmark::State& state)
{
    const long block = long(state.range(0));
    Shuffler k3;
    HRESULT hr = S_OK;
    auto* graph = new CFilterGraph(&hr);
    graph->AddRef();
    auto* source = new CMemorySource(floatStereo(), input(), {block * 8}, &hr);
    source->AddRef();
    auto* sink = new CountingSink(&hr);
    sink->AddRef();
    graph->AddFilter(source, u"source");
    graph->AddFilter(k3.filter, u"K3");
    graph->AddFilter(sink, u"sink");
    IPin* in = nullptr;
    IPin* out = nullptr;
    k3.filter->FindPin(u"Input", &in);
    k3.filter->FindPin(u"Output", &out);
    hr = graph->ConnectDirect(source->GetPin(0), in, nullptr);
    if (SUCCEEDED(hr))
        hr = graph->ConnectDirect(out, sink->GetPin(0), nullptr);
    if (FAILED(hr)) {
        state.SkipWithError("cannot connect the graph");
    } else {
        for (auto _ : state) {
            graph->Run();
            graph->WaitForCompletion(INFINITE_WAIT);
            graph->Stop();
        }
        if (sink->bytes != uint64_t(state.iterations()) * kFrames * 8)
            state.SkipWithError("frames lost on the way");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kFrames));
    in->Release();
    out->Release();
    graph->RemoveFilter(source);
    graph->RemoveFilter(k3.filter);
    graph->RemoveFilter(sink);
    source->Release();
    sink->Release();
    graph->Release();
}

// The shell's own per-buffer work in isolation: one block-sized buffer
// processed again and again (it stays in cache), through Transform on one
// side and the bare kernel on the other. This is the figure the shell answers
// for; the graph figures above add the source's copy and two thread hand-offs
// that every host pays whatever the plug-in.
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
    std::vector<uint8_t> data(input().begin(), input().begin() + long(block) * 8);
    for (auto _ : state) {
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
    std::memcpy(buffer, input().data(), size_t(block) * 8);
    for (auto _ : state) {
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
BENCHMARK(BM_ShellGraph)->Arg(4096)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
