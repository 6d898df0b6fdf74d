// ProgressBar.cpp
#include "ProgressBar.h"

#include "AtomicFile.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace k3host {

namespace {

std::string clock(double seconds)
{
    const int s = int(seconds + 0.5);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%02d", s / 60, s % 60);
    return buf;
}

} // namespace

ProgressBar::ProgressBar(int64_t totalFrames, double sampleRate, bool quiet)
    : m_total(totalFrames), m_rate(sampleRate > 0 ? sampleRate : 1.0),
      // A length past a day is no length: libsndfile reports that for
      // streams it cannot measure.
      m_enabled(!quiet && totalFrames > 0 && ::isatty(STDERR_FILENO) && totalFrames / m_rate >= kMinSeconds &&
                totalFrames / m_rate < 86400.0)
{
    // Ctrl-C while the bar is up must end its line, or the shell's prompt
    // lands behind the bar; the interrupt handler does that.
    if (m_enabled)
        installInterruptCleanup();
}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(int64_t framesDone)
{
    if (!m_enabled)
        return;
    const int percent = int(framesDone * 100 / m_total);
    if (percent == m_lastPercent.load(std::memory_order_relaxed))
        return;
    m_lastPercent.store(percent, std::memory_order_relaxed);
    draw(percent > 100 ? 100 : percent, framesDone);
}

void ProgressBar::draw(int percent, int64_t framesDone)
{
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    std::string bar(size_t(filled), '#');
    bar.append(size_t(kWidth - filled), '-');
    std::fprintf(stderr, "\r[%s] %3d%%  %s / %s", bar.c_str(), percent, clock(double(framesDone) / m_rate).c_str(),
                 clock(double(m_total) / m_rate).c_str());
    std::fflush(stderr);
    markTerminalLineOpen(true);
    m_drawn = true;
}

void ProgressBar::finish()
{
    if (m_drawn) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        markTerminalLineOpen(false);
        m_drawn = false;
    }
}

} // namespace k3host
