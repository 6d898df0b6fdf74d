// ProgressBar.h - a one-line progress bar on stderr for long inputs. It only
// draws when stderr is a terminal: piped or redirected output stays clean.
#ifndef K3_APPS_PROGRESS_BAR_H
#define K3_APPS_PROGRESS_BAR_H

#include <atomic>
#include <cstdint>

namespace k3host {

class ProgressBar {
public:
    // Inputs shorter than this stay silent: they finish before a bar helps.
    static constexpr double kMinSeconds = 3.0;

    // Enabled when not quiet, stderr is a terminal and the input lasts at
    // least kMinSeconds.
    ProgressBar(int64_t totalFrames, double sampleRate, bool quiet);
    ~ProgressBar(); // clears the line if anything was drawn

    bool enabled() const { return m_enabled; }
    // [streaming thread] Frames written so far; redraws at most once per
    // percent.
    void update(int64_t framesDone);
    // Erases the bar so that the report starts on a clean line.
    void finish();

private:
    void draw(int percent, int64_t framesDone);

    int64_t m_total;
    double m_rate;
    bool m_enabled;
    std::atomic<int> m_lastPercent{-1};
    bool m_drawn = false;
};

} // namespace k3host

#endif // K3_APPS_PROGRESS_BAR_H
