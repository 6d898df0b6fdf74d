// Kernel speed: every kernel in float and 16-bit, in place over an
// interleaved stereo buffer of 256, 4096 and 8 Mi frames, and in float over
// two separate channel buffers (planar, as plug-in hosts hand them), beside
// memcpy of the same samples; K3SHproc also beside the bare two-path shelf recurrence (the
// same rounding steps, no matrix, no meters), the latency floor of its frame.
// After the runs a table gives frames per second and the ratios.
//
// The library is k3dsp_linux_p4a unless K3_BENCH_LIBRARY names another; the
// loop implementation it runs is printed (K3_KERNEL_PATH narrows it).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "K3Kernel.h"
#include "K3KernelPath.h"

namespace {

constexpr int kSizes[] = {256, 4096, 8 << 20};

struct Library {
    void* handle = nullptr;
    std::string name;
    K3ProcessFunc ms = nullptr, nsh = nullptr, sh = nullptr, req = nullptr;
};

Library& library()
{
    static Library lib = [] {
        Library l;
        const char* name = std::getenv("K3_BENCH_LIBRARY");
        l.name = name ? name : "k3dsp_linux_p4a";
        const std::string path = std::string(K3_KERNEL_LIBRARY_DIR) + "/" + l.name + K3_KERNEL_LIBRARY_SUFFIX;
        l.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!l.handle) {
            std::fprintf(stderr, "k3_kernel_bench: %s\n", dlerror());
            std::exit(1);
        }
        l.ms = reinterpret_cast<K3ProcessFunc>(dlsym(l.handle, "K3MSproc"));
        l.nsh = reinterpret_cast<K3ProcessFunc>(dlsym(l.handle, "K3NSHproc"));
        l.sh = reinterpret_cast<K3ProcessFunc>(dlsym(l.handle, "K3SHproc"));
        l.req = reinterpret_cast<K3ProcessFunc>(dlsym(l.handle, "K3proc"));
        return l;
    }();
    return lib;
}

std::vector<uint32_t> words(std::initializer_list<float> values)
{
    std::vector<uint32_t> w;
    for (float v : values) {
        uint32_t b;
        std::memcpy(&b, &v, 4);
        w.push_back(b);
    }
    return w;
}

// Coefficients that keep the signal's level when a buffer is processed over
// and over (norm-preserving matrices, unity-gain shelves), so the figures
// are not those of decaying or exploding values.
constexpr float kR = 0.70710677f;
const std::vector<uint32_t> kMsCoefs = words({kR, kR, kR});
const std::vector<uint32_t> kNshCoefs = words({kR, kR, -kR, kR, 0.0f, 1.0f});
// Shelves (b0/2, b1/2, a1): unity gain at DC and at Nyquist is not needed
// for stability; a pole at 0.9 and matching zero keep the level bounded.
const std::vector<uint32_t> kShCoefs =
    words({0.125f, 0.125f, -0.125f, 0.125f, 0.55f, -0.45f, -0.9f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f});
std::vector<uint32_t> reqCoefs()
{
    std::vector<uint32_t> c = kShCoefs;
    c.resize(18);
    c[10] = 0;
    c[11] = 128;          // dither amplitude
    c[12] = 0xFFFFFF00u;  // 16-bit word
    const std::vector<uint32_t> rest = words({0.0f, -0.5f, 0.0f, 1.0f, 0.99f});
    std::copy(rest.begin(), rest.end(), c.begin() + 13);
    return c;
}

template <typename S>
std::vector<S> testSignal(size_t frames)
{
    std::vector<S> buf(2 * frames);
    for (size_t n = 0; n < frames; ++n) {
        const double l = 0.5 * std::sin(0.013 * static_cast<double>(n));
        const double r = 0.4 * std::sin(0.021 * static_cast<double>(n) + 1.0);
        if constexpr (sizeof(S) == 2) {
            buf[2 * n] = static_cast<S>(l * 32767.0);
            buf[2 * n + 1] = static_cast<S>(r * 32767.0);
        } else {
            buf[2 * n] = static_cast<S>(l);
            buf[2 * n + 1] = static_cast<S>(r);
        }
    }
    return buf;
}

template <typename S>
void runKernel(benchmark::State& state, K3ProcessFunc f, std::vector<uint32_t> coefs, int stateWords)
{
    const int frames = static_cast<int>(state.range(0));
    std::vector<S> buf = testSignal<S>(frames);
    std::vector<uint32_t> states(stateWords, 0);
    const int format = sizeof(S) == 2 ? K3_FORMAT_INT16 : K3_FORMAT_FLOAT32;
    ZerlaSoundBuf rec[2] = {{buf.data(), 2, format, 0, 0}, {buf.data() + 1, 2, format, 0, 0}};
    for (auto _ : state) {
        int32_t produced = frames;
        f(rec, 2, frames, rec, 2, &produced, coefs.data(), states.data(), nullptr, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

// In place over two separate float channels of stride 1.
void runKernelPlanar(benchmark::State& state, K3ProcessFunc f, std::vector<uint32_t> coefs, int stateWords)
{
    const int frames = static_cast<int>(state.range(0));
    const std::vector<float> both = testSignal<float>(frames);
    std::vector<float> left(frames), right(frames);
    for (int n = 0; n < frames; ++n) {
        left[n] = both[2 * n];
        right[n] = both[2 * n + 1];
    }
    std::vector<uint32_t> states(stateWords, 0);
    ZerlaSoundBuf rec[2] = {{left.data(), 1, K3_FORMAT_FLOAT32, 0, 0}, {right.data(), 1, K3_FORMAT_FLOAT32, 0, 0}};
    for (auto _ : state) {
        int32_t produced = frames;
        f(rec, 2, frames, rec, 2, &produced, coefs.data(), states.data(), nullptr, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

template <typename S>
void runMemcpy(benchmark::State& state)
{
    const size_t frames = static_cast<size_t>(state.range(0));
    std::vector<S> src = testSignal<S>(frames), dst(2 * frames);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * sizeof(S));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames));
}

// Only the two shelves, in place: A := L and B := R, then
//   Y = c4*A + c5*A[n-1] - c6*Y[n-1]   per path, rounded as the kernel does.
void runShelves(benchmark::State& state)
{
    const size_t frames = static_cast<size_t>(state.range(0));
    std::vector<float> buf = testSignal<float>(frames);
    float c[12];
    std::memcpy(c, kShCoefs.data(), sizeof c);
    float a1 = 0, ya1 = 0, b1 = 0, yb1 = 0;
    for (auto _ : state) {
        float* p = buf.data();
        for (size_t n = 0; n < frames; ++n, p += 2) {
            const double a = p[0];
            const double b = p[1];
            const double ya = static_cast<double>(c[4]) * a + static_cast<double>(c[5] * a1) -
                              static_cast<double>(c[6] * ya1);
            const double yb = static_cast<double>(c[7]) * b + static_cast<double>(c[8] * b1) -
                              static_cast<double>(c[9] * yb1);
            a1 = static_cast<float>(a);
            ya1 = static_cast<float>(ya);
            b1 = static_cast<float>(b);
            yb1 = static_cast<float>(yb);
            p[0] = ya1;
            p[1] = yb1;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames));
}

void registerAll()
{
    Library& lib = library();
    struct K {
        const char* name;
        K3ProcessFunc f;
        std::vector<uint32_t> coefs;
        int states;
    };
    const K ks[] = {{"K3MSproc", lib.ms, kMsCoefs, K3MS_STATES},
                    {"K3NSHproc", lib.nsh, kNshCoefs, K3NSH_STATES},
                    {"K3SHproc", lib.sh, kShCoefs, K3SH_STATES},
                    {"K3proc", lib.req, reqCoefs(), K3_STATES}};
    for (int frames : kSizes) {
        const std::string n = std::to_string(frames);
        benchmark::RegisterBenchmark(("memcpy/float/" + n).c_str(), runMemcpy<float>)->Arg(frames);
        benchmark::RegisterBenchmark(("memcpy/int16/" + n).c_str(), runMemcpy<int16_t>)->Arg(frames);
        benchmark::RegisterBenchmark(("shelves/float/" + n).c_str(), runShelves)->Arg(frames);
        for (const K& k : ks) {
            benchmark::RegisterBenchmark((std::string(k.name) + "/float/" + n).c_str(),
                                         [k](benchmark::State& s) { runKernel<float>(s, k.f, k.coefs, k.states); })
                ->Arg(frames);
            benchmark::RegisterBenchmark((std::string(k.name) + "/int16/" + n).c_str(),
                                         [k](benchmark::State& s) { runKernel<int16_t>(s, k.f, k.coefs, k.states); })
                ->Arg(frames);
            benchmark::RegisterBenchmark((std::string(k.name) + "/planar/" + n).c_str(),
                                         [k](benchmark::State& s) { runKernelPlanar(s, k.f, k.coefs, k.states); })
                ->Arg(frames);
        }
    }
}

// Keeps every run's frames per second for the summary.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> framesPerSecond;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end())
                framesPerSecond[r.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void printSummary(const Collector& c)
{
    // With --benchmark_repetitions the median stands for a benchmark (the
    // machine may be busy with other work); otherwise its one run does.
    auto fps = [&](const std::string& name) {
        double single = 0.0;
        for (const auto& [key, value] : c.framesPerSecond) {
            if (key.rfind(name + "/", 0) != 0 && key != name)
                continue;
            if (key.size() > 7 && key.compare(key.size() - 7, 7, "_median") == 0)
                return value;
            if (key.find('_') == std::string::npos)
                single = value;
        }
        return single;
    };
    std::printf("\n%-12s %-6s %9s %14s %10s %12s\n", "kernel", "format", "frames", "frames/s", "x memcpy", "x shelves");
    for (const char* kernel : {"K3MSproc", "K3NSHproc", "K3SHproc", "K3proc"}) {
        for (const char* format : {"float", "planar", "int16"}) {
            for (int frames : kSizes) {
                const std::string n = std::to_string(frames);
                const double k = fps(std::string(kernel) + "/" + format + "/" + n);
                const std::string copied = std::strcmp(format, "int16") == 0 ? "int16" : "float";
                const double m = fps("memcpy/" + copied + "/" + n);
                const double s = fps("shelves/float/" + n);
                std::printf("%-12s %-6s %9d %14.4g %10.2f", kernel, format, frames, k, m > 0 ? k / m : 0.0);
                if (std::strcmp(kernel, "K3SHproc") == 0 && s > 0)
                    std::printf(" %12.2f", k / s);
                std::printf("\n");
            }
        }
    }
    const double ms4k = fps("K3MSproc/float/4096");
    if (ms4k > 0)
        std::printf("\nK3NSHproc float at 4096 frames: %.2f x K3MSproc\n", fps("K3NSHproc/float/4096") / ms4k);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    registerAll();
    const k3::KernelPath path = k3::choosePath(std::getenv("K3_KERNEL_PATH"), k3::KernelPath::Avx512);
    std::printf("library %s, loop implementation %s\n", library().name.c_str(), k3::kernelPathName(path));
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    printSummary(collector);
    benchmark::Shutdown();
    return 0;
}
