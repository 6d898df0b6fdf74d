// The cost of host automation on the streaming path: 256-frame float stereo
// buffers through the shuffler's Transform with an envelope on each of its
// ten automatable parameters, beside the same buffers through a shuffler
// with none. Every iteration times one run of each, so both see the same
// machine load; the counter x_plain is the median over the iterations of
// plain time / automated time (1.0 = automation costs nothing).
//
// The envelopes are linear sweeps over the whole state range:
// - sweep 10 s: every continuous parameter reaches a new state about every
//   other buffer (all in step), so the matrix and the shelves are each
//   designed again about every other buffer - heavy automation, the figure
//   to watch;
// - sweep 0: the envelopes have ended and hold their end values; what is
//   left is the evaluation itself;
// - host 1: as sweep 10, while a host thread sets a parameter through
//   IMediaParams::SetParam every 200 us (value texts, undo, designs): the
//   streaming thread's changes take only the algorithm's short transfer
//   lock, so they wait at most for a host's design, never for the rest of
//   its change.
//
// BM_AutomationCost splits the same work: the envelopes' evaluation and the
// changes they make (ApplyAutomation alone, no kernel) per buffer, as a
// fraction x_kernel of one plain buffer through Transform; steadier than
// x_plain on a busy machine, and 1 / x_plain - 1 is about x_kernel.
#include "AmShell.h"
#include "K3Alg.h"
#include "K3ClassIds.h"

#include "dshow/MemAllocator.h"
#include "mediaparams/MediaParams.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

constexpr long kBlock = 256;
constexpr int kBuffersPerRun = 1024; // about 6 s of sound

struct Shuffler {
    AmShell* shell = nullptr;
    IBaseFilter* filter = nullptr;

    Shuffler()
    {
        static std::string registry = "/tmp/k3bench-auto-registry-" + std::to_string(getpid()) + ".sqlite3";
        setenv("K3_REGISTRY", registry.c_str(), 1);
        HRESULT hr = S_OK;
        cALGORITHM* alg = CreateK3Algorithm(k3::kCodeNIDS, kHostNative, nullptr, &hr);
        if (alg == nullptr) {
            std::fprintf(stderr, "bench: no shuffler (0x%08X)\n", unsigned(hr));
            std::abort();
        }
        shell = new AmShell(k3::kCodeNIDS, nullptr, k3::CLSID_K3Shuffler, alg, &hr);
        shell->NonDelegatingAddRef();
        shell->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
        std::remove(registry.c_str());

        WAVEFORMATEX wfx{};
        wfx.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
        wfx.nChannels = 2;
        wfx.nSamplesPerSec = 44100;
        wfx.wBitsPerSample = 32;
        wfx.nBlockAlign = 8;
        wfx.nAvgBytesPerSec = 44100 * 8;
        CMediaType mt;
        CreateAudioMediaType(&wfx, &mt);
        shell->SetMediaType(PINDIR_INPUT, &mt);
    }
    ~Shuffler()
    {
        filter->Release();
        shell->NonDelegatingRelease();
    }
    // Streams kBuffersPerRun buffers from time 0 (the filter clock: the
    // samples carry no times).
    void run(IMediaSample* sample)
    {
        shell->StartStreaming();
        for (int i = 0; i < kBuffersPerRun; ++i) {
            sample->SetActualDataLength(kBlock * 8);
            shell->Transform(sample);
        }
        benchmark::ClobberMemory();
        shell->StopStreaming();
    }
};

// One linear envelope over [0, sweep] across the whole range of each of the
// shell's parameters; answers their number.
DWORD addSweeps(Shuffler& shuffler, REFERENCE_TIME sweep)
{
    auto* info = static_cast<IMediaParamInfo*>(shuffler.shell);
    auto* params = static_cast<IMediaParams*>(shuffler.shell);
    DWORD count = 0;
    info->GetParamCount(&count);
    for (DWORD i = 0; i < count; ++i) {
        MP_PARAMINFO p{};
        info->GetParamInfo(i, &p);
        MP_ENVELOPE_SEGMENT s{0, sweep, 0.0f, p.mpdMaxValue, MP_CURVE_LINEAR, MPF_ENVLP_STANDARD};
        params->AddEnvelope(i, 1, &s);
    }
    return count;
}

// One 256-frame sample of noise from its own allocator.
struct Sample {
    CMemAllocator* allocator = nullptr;
    IMediaSample* sample = nullptr;

    Sample()
    {
        HRESULT hr = S_OK;
        allocator = new CMemAllocator("bench", nullptr, &hr);
        allocator->NonDelegatingAddRef();
        ALLOCATOR_PROPERTIES want{1, kBlock * 8, 16, 0}, got{};
        allocator->SetProperties(&want, &got);
        allocator->Commit();
        allocator->GetBuffer(&sample, nullptr, nullptr, 0);
        BYTE* buffer = nullptr;
        sample->GetPointer(&buffer);
        std::mt19937 gen(1);
        std::uniform_real_distribution<float> u(-0.9f, 0.9f);
        for (long i = 0; i < kBlock * 2; ++i) {
            const float v = u(gen);
            std::memcpy(buffer + i * 4, &v, 4);
        }
        sample->SetActualDataLength(kBlock * 8);
    }
    ~Sample()
    {
        sample->Release();
        allocator->Decommit();
        allocator->NonDelegatingRelease();
    }
};

double median(std::vector<double>& v)
{
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void BM_AutomationRatio(benchmark::State& state)
{
    Shuffler automated, plain;
    auto* params = static_cast<IMediaParams*>(automated.shell);
    const DWORD count = addSweeps(automated, REFERENCE_TIME(state.range(0)) * 10000000);
    Sample buffer;
    IMediaSample* sample = buffer.sample;

    std::atomic<bool> stop{false};
    std::thread host;
    if (state.range(1) != 0)
        host = std::thread([&] {
            // A drag on the panel sends a few hundred changes a second; five
            // thousand keep the locks busy without taking a core away.
            for (int round = 0; !stop.load(std::memory_order_relaxed); ++round) {
                params->SetParam(DWORD(round) % count, float(round % 1000));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });

    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        automated.run(sample);
        const auto t1 = Clock::now();
        plain.run(sample);
        const auto t2 = Clock::now();
        const double automatedTime = std::chrono::duration<double>(t1 - t0).count();
        ratios.push_back(std::chrono::duration<double>(t2 - t1).count() / automatedTime);
        state.SetIterationTime(automatedTime);
    }
    stop.store(true);
    if (host.joinable())
        host.join();
    state.SetItemsProcessed(int64_t(state.iterations()) * kBuffersPerRun * kBlock);
    state.counters["envelopes"] = double(count);
    if (!ratios.empty())
        state.counters["x_plain"] = median(ratios);
}

void BM_AutomationCost(benchmark::State& state)
{
    Shuffler automated, plain;
    addSweeps(automated, REFERENCE_TIME(state.range(0)) * 10000000);
    Sample buffer;
    IMediaSample* sample = buffer.sample;

    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    automated.shell->StartStreaming();
    for (auto _ : state) {
        REFERENCE_TIME clock = 0; // the envelopes from the start every time
        const auto t0 = Clock::now();
        for (int i = 0; i < kBuffersPerRun; ++i)
            automated.shell->ApplyAutomation(sample, int32_t(kBlock), 44100, clock);
        const auto t1 = Clock::now();
        plain.run(sample);
        const auto t2 = Clock::now();
        const double applyTime = std::chrono::duration<double>(t1 - t0).count();
        ratios.push_back(applyTime / std::chrono::duration<double>(t2 - t1).count());
        state.SetIterationTime(applyTime);
    }
    automated.shell->StopStreaming();
    if (!ratios.empty())
        state.counters["x_kernel"] = median(ratios);
}

BENCHMARK(BM_AutomationRatio)
    ->ArgNames({"sweep_s", "host"})
    ->Args({10, 0})
    ->Args({0, 0})
    ->Args({10, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

BENCHMARK(BM_AutomationCost)->ArgNames({"sweep_s"})->Arg(10)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
