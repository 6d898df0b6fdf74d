// One parameter change end to end on the shuffler: the framework sets the
// state and value, the algorithm redesigns the matrix (or the shelves) and
// writes its words, and the transfer buffer is installed into the live block
// under the shell's lock. Reported beside the baseline of one kernel call on
// a 4096-frame float buffer, measured in the same run, and with the number of
// heap allocations made while installing (the kernel's side), which must be 0.
#include "K3Alg.h"
#include "NspShell.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

std::atomic<long> g_allocations{0};

} // namespace

void* operator new(std::size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct Rig {
    std::unique_ptr<cALGORITHM> alg;
    cNspShell shell;
    std::vector<float> audio = std::vector<float>(4096 * 2, 0.25f);

    Rig()
    {
        HRESULT hr;
        alg.reset(CreateK3Algorithm(k3::kCodeNIDS, kHostNative, nullptr, &hr));
        if (alg) {
            shell.RelocatePlugIn(nullptr, alg.get());
            alg->SetProcessActive(1);
        }
    }

    void kernelCall()
    {
        ZerlaSoundBuf rec[2] = {{audio.data(), 2, K3_FORMAT_FLOAT32, 0, 0},
                                {audio.data() + 1, 2, K3_FORMAT_FLOAT32, 0, 0}};
        int32_t produced = 4096;
        shell.cLock();
        shell.GetProcess()(rec, 2, 4096, rec, 2, &produced, shell.GetCoefBlock(), shell.GetStateBlock(), nullptr, 0);
        shell.CopyStatesSaved();
        shell.cUnlock();
    }

    // Seconds per kernel call on 4096 frames.
    double kernelBaseline()
    {
        if (!shell.GetProcess())
            return 0.0;
        for (int i = 0; i < 50; ++i)
            kernelCall();
        auto t0 = std::chrono::steady_clock::now();
        const int n = 2000;
        for (int i = 0; i < n; ++i)
            kernelCall();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n;
    }
};

void change(benchmark::State& st, short param, int32_t a, int32_t b)
{
    Rig rig;
    if (!rig.alg) {
        st.SkipWithError("the shuffler could not be created");
        return;
    }
    double baseline = rig.kernelBaseline();
    long installAllocs = 0;
    int32_t next = a;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : st) {
        BUFFER_HEADER* buf = rig.alg->SetParamState(param, next);
        long before = g_allocations.load(std::memory_order_relaxed);
        bool ok = rig.alg->SendBuffers(buf);
        installAllocs += g_allocations.load(std::memory_order_relaxed) - before;
        rig.alg->FreeBuffers(buf);
        benchmark::DoNotOptimize(ok);
        next = next == a ? b : a;
    }
    double perChange =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / static_cast<double>(st.iterations());
    st.counters["change_us"] = perChange * 1e6;
    st.counters["install_allocs"] = static_cast<double>(installAllocs);
    if (baseline > 0) {
        st.counters["kernel4096_us"] = baseline * 1e6;
        st.counters["ratio_to_kernel4096"] = perChange / baseline;
    }
}

void BM_ParamChange_Matrix(benchmark::State& st) { change(st, k3::PARAM_WIDTH, 300, 800); }
void BM_ParamChange_Shelves(benchmark::State& st) { change(st, k3::PARAM_SHUFFLE, 200, 700); }
void BM_ParamChange_MeterMode(benchmark::State& st) { change(st, k3::PARAM_VU_MODE, 0, 1); }

void BM_Baseline_Kernel4096(benchmark::State& st)
{
    Rig rig;
    if (!rig.alg || !rig.shell.GetProcess()) {
        st.SkipWithError("no kernel bound");
        return;
    }
    for (auto _ : st)
        rig.kernelCall();
}

} // namespace

BENCHMARK(BM_Baseline_Kernel4096);
BENCHMARK(BM_ParamChange_Matrix);
BENCHMARK(BM_ParamChange_Shelves);
BENCHMARK(BM_ParamChange_MeterMode);
BENCHMARK_MAIN();
