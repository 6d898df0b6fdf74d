// One 80 ms refresh of an open shuffler panel: the refresh timer fires, the
// panel reads meters, clip lights and graph from the algorithm and repaints
// the regions whose picture changed. Between refreshes 80 ms of audio (3528
// frames at 44.1 kHz) run through the plug-in with a Width change, so the
// meters, the graph and a value text have something new to show, as they do
// while a host plays. Only the refresh is timed.
//
// The baseline, measured in the same run, is a full repaint of the same
// panel (everything invalidated and painted): the counter x_full is refresh
// time / full-repaint time (the refresh should stay well below 1), and
// refresh_ms gives the refresh's own cost (target: under 2 ms).
//
// Headless display, manual clock: the timer fires when the benchmark moves
// the clock, never on its own.
#include "AmProp.h"
#include "AmShell.h"
#include "IDirectProcess.h"
#include "K3Alg.h"
#include "K3ClassIds.h"
#include "K3Params.h"
#include "ModuleExports.h"
#include "PanelWindow.h"

#include "com/ComApi.h"
#include "user/WinUser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int32_t kFramesPer80Ms = 3528;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct OpenPanel {
    AmShell* shell = nullptr;
    IBaseFilter* filter = nullptr;
    IDirectProcess* direct = nullptr;
    IPropertyPage* page = nullptr;
    HWND frame = nullptr;
    std::vector<float> audio;
    double phase = 0;

    OpenPanel()
    {
        static std::string registry = "/tmp/k3bench-panel-" + std::to_string(getpid()) + ".sqlite3";
        setenv("K3_REGISTRY", registry.c_str(), 1);
        k3user::SelectDisplay(k3user::Display::Headless);
        k3user::UseManualClock(true);
        HRESULT hr = S_OK;
        cALGORITHM* alg = CreateK3Algorithm(k3::kCodeNIDS, kHostNative, k3::moduleInstance(), &hr);
        if (!alg) {
            std::fprintf(stderr, "bench: no shuffler (0x%08X)\n", unsigned(hr));
            std::abort();
        }
        shell = new AmShell(k3::kCodeNIDS, nullptr, k3::CLSID_K3Shuffler, alg, &hr);
        shell->NonDelegatingAddRef();
        shell->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
        shell->NonDelegatingQueryInterface(IID_IDirectProcess, reinterpret_cast<void**>(&direct));
        std::remove(registry.c_str());

        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "K3BenchFrame";
        RegisterClassA(&wc);
        IClassFactory* factory = nullptr;
        DllGetClassObject(k3::CLSID_K3PropertyPage, IID_IClassFactory, reinterpret_cast<void**>(&factory));
        factory->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&page));
        factory->Release();
        IUnknown* object = shell->NonDelegatingUnknown();
        page->SetObjects(1, &object);
        PROPPAGEINFO info{};
        page->GetPageInfo(&info);
        CoTaskMemFree(info.pszTitle);
        frame = CreateWindowExA(0, "K3BenchFrame", "bench", WS_POPUP | WS_VISIBLE, 0, 0, info.size.cx, info.size.cy,
                                nullptr, nullptr, nullptr, nullptr);
        const RECT r{0, 0, info.size.cx, info.size.cy};
        page->Activate(frame, &r, FALSE);
        k3user::PumpMessages();
        audio.resize(size_t(kFramesPer80Ms) * 2);
    }
    ~OpenPanel()
    {
        page->Deactivate();
        page->SetObjects(0, nullptr);
        page->Release();
        DestroyWindow(frame);
        UnregisterClassA("K3BenchFrame", nullptr);
        direct->Release();
        filter->Release();
        shell->NonDelegatingRelease();
    }

    // 80 ms of a loud, moving stereo signal through the plug-in, and a
    // Width change.
    void play(long step)
    {
        for (size_t i = 0; i < audio.size(); i += 2) {
            phase += 0.031;
            const float level = float(0.5 + 0.45 * std::sin(double(step) * 0.7));
            audio[i] = level * float(std::sin(phase));
            audio[i + 1] = level * float(std::sin(phase * 1.3 + 0.5));
        }
        ZerlaSoundBuf rec[2] = {};
        rec[0] = {audio.data(), 2, K3_FORMAT_FLOAT32, 0, 0};
        rec[1] = {audio.data() + 1, 2, K3_FORMAT_FLOAT32, 0, 0};
        int32_t produced = 0;
        direct->DirectProcess(rec, 2, kFramesPer80Ms, rec, 2, &produced, nullptr);
        cALGORITHM* alg = shell->GetAlgorithm();
        const int width = alg->FindParam("PARAM_WIDTH");
        if (width >= 0)
            alg->UpdateParam(short(width), int32_t(step % 2 ? 40 : 60));
    }

    double refresh()
    {
        const auto t0 = Clock::now();
        k3user::AdvanceClock(80);
        k3user::PumpMessages();
        return msSince(t0);
    }

    double fullRepaint()
    {
        const auto t0 = Clock::now();
        RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        return msSince(t0);
    }
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_PanelRefresh(benchmark::State& state)
{
    OpenPanel panel;
    std::vector<double> refresh, ratio;
    long step = 0;
    // What one step gives a refresh to do: the controls whose picture
    // changed, found as the timer finds them (the algorithm's idle pass,
    // then the controls).
    panel.play(step++);
    panel.shell->GetAlgorithm()->DoIdle(0);
    state.counters["changed_controls"] =
        double(ZerlaRefreshPanel(panel.shell->GetAlgorithm()->GetPluginWindow()));
    k3user::PumpMessages();
    for (auto _ : state) {
        state.PauseTiming();
        panel.play(step++);
        state.ResumeTiming();
        const double r = panel.refresh();
        state.PauseTiming();
        const double full = panel.fullRepaint();
        state.ResumeTiming();
        refresh.push_back(r);
        if (full > 0)
            ratio.push_back(r / full);
    }
    state.counters["refresh_ms"] = median(refresh);
    state.counters["x_full"] = median(ratio);
}
BENCHMARK(BM_PanelRefresh)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
