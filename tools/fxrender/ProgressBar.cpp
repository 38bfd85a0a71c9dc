/*
 * Turns a count of finished frames into a text bar that overwrites itself. update remembers what
 * it last drew and when, and skips calls that would change nothing or come too soon; finish wipes
 * the line and does nothing if none is drawn, so the destructor may call it again.
 */
#include "tools/fxrender/ProgressBar.h"

#include "platform/Clock.h"
#include "platform/Terminal.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr int kWidth = 40;
constexpr std::int64_t kRedrawNs = 100'000'000;
} // namespace

ProgressBar::ProgressBar(std::int64_t totalFrames)
    : total(std::max<std::int64_t>(totalFrames, 1))
    , enabled(platform::isTerminal(platform::StandardStream::error))
{ }

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(std::int64_t doneFrames, double sampleRate)
{
    if (!enabled)
        return;
    const auto permille = static_cast<int>(std::clamp<std::int64_t>(doneFrames * 1000 / total, 0, 1000));
    const std::int64_t now = platform::monotonicNs();
    // The last step, 1000, ignores the interval so that the full bar is shown.
    if (permille == lastPermille || (permille < 1000 && drawn && now - lastDrawNs < kRedrawNs))
        return;
    lastPermille = permille;
    lastDrawNs = now;
    char bar[kWidth + 1];
    // Rounds down: 999 fills 39 cells, 1000 all 40.
    const int filled = permille * kWidth / 1000;
    for (int i = 0; i < kWidth; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = 0;
    std::fprintf(stderr, "\r[%s] %5.1f%%  %.1f s", bar, permille / 10.0, doneFrames / sampleRate);
    std::fflush(stderr);
    drawn = true;
}

void ProgressBar::finish()
{
    if (!drawn)
        return;
    std::fprintf(stderr, "\r%*s\r", kWidth + 24, "");
    std::fflush(stderr);
    drawn = false;
}
