/*
 * Reports how far a render has come on the error stream. update() stores the frame count and draws
 * only when enough time has passed; finish() ends the output, and the destructor calls it too, so
 * leaving early also ends the display.
 */
#include "tools/common/RenderProgress.h"

#include "platform/Clock.h"
#include "platform/Terminal.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kBarWidth = 30;
constexpr int kLineWidth = 100;
constexpr std::int64_t kRedrawNs = 100'000'000;
constexpr std::int64_t kPlainLineNs = 5'000'000'000;

} // namespace

// At least one frame and a positive rate are assumed, so that draw() never divides by zero.
RenderProgress::RenderProgress(std::int64_t totalFrames, double sampleRate)
    : total(std::max<std::int64_t>(totalFrames, 1))
    , rate(sampleRate > 0 ? sampleRate : 1)
    , terminal(platform::isTerminal(platform::StandardStream::error))
    , startNs(platform::monotonicNs())
{ }

RenderProgress::~RenderProgress() { finish(); }

void RenderProgress::update(std::int64_t doneFrames)
{
    done = std::clamp<std::int64_t>(doneFrames, 0, total);
    const std::int64_t now = platform::monotonicNs();
    // On a terminal the first call draws whatever the time; after that the interval holds.
    if (now - lastDrawNs < (terminal ? kRedrawNs : kPlainLineNs) && (drawn || !terminal))
        return;
    draw(done, now);
}

void RenderProgress::draw(std::int64_t doneFrames, std::int64_t now)
{
    lastDrawNs = now;
    const double share = static_cast<double>(doneFrames) / static_cast<double>(total);
    const double elapsed = static_cast<double>(now - startNs) / 1e9;
    const double audio = static_cast<double>(doneFrames) / rate;
    // With 10 s of audio of which 2.5 s took 0.5 s, the speed is 5 and the other 7.5 s need 1.5 s,
    // shown as 0:01.
    const double speed = elapsed > 0 ? audio / elapsed : 0;
    const double left = speed > 0 ? (static_cast<double>(total - doneFrames) / rate) / speed : 0;
    char text[kLineWidth];
    std::snprintf(text, sizeof text, "%5.1f%%  %.1f s of %.1f s  %.1fx real time  %d:%02d left", share * 100, audio,
        static_cast<double>(total) / rate, speed, static_cast<int>(left) / 60, static_cast<int>(left) % 60);
    if (terminal) {
        char bar[kBarWidth + 1];
        const auto filled = static_cast<int>(share * kBarWidth);
        for (int i = 0; i < kBarWidth; ++i)
            bar[i] = i < filled ? '#' : '.';
        bar[kBarWidth] = 0;
        std::fprintf(stderr, "\r[%s] %s", bar, text);
    } else {
        std::fprintf(stderr, "progress %s\n", text);
    }
    std::fflush(stderr);
    drawn = true;
}

void RenderProgress::finish()
{
    // A second call, as from the destructor after an explicit finish(), must not print the last
    // plain line again.
    if (finished)
        return;
    finished = true;
    if (terminal) {
        if (drawn)
            std::fprintf(stderr, "\r%*s\r", kLineWidth + kBarWidth, "");
    } else if (done > 0) {
        draw(done, platform::monotonicNs());
    }
    std::fflush(stderr);
}
