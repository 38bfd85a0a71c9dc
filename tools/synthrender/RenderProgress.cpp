/*
 * Turns a count of finished blocks into a text bar on the error stream and redraws it only when
 * the whole percentage changes. The destructor clears the line through finish, which does nothing
 * unless a bar stands there.
 */
#include "tools/synthrender/RenderProgress.h"

#include "platform/Terminal.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kBarWidth = 40;

} // namespace

// A total of zero or less becomes 1, so update never divides by zero.
RenderProgress::RenderProgress(std::int64_t totalBlocks)
    : total(std::max<std::int64_t>(totalBlocks, 1))
    , enabled(platform::isTerminal(platform::StandardStream::error))
{ }

RenderProgress::~RenderProgress() { finish(); }

void RenderProgress::update(std::int64_t doneBlocks)
{
    if (!enabled)
        return;
    int percent = static_cast<int>(std::clamp<std::int64_t>(doneBlocks * 100 / total, 0, 100));
    if (percent == lastPercent)
        return;
    lastPercent = percent;
    int filled = percent * kBarWidth / 100;
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    std::fprintf(stderr, "\rrendering [%s] %3d%%", bar, percent);
    std::fflush(stderr);
    drawn = true;
}

void RenderProgress::finish()
{
    if (!drawn)
        return;
    // 60 blanks cover the 57 columns of the drawn line.
    std::fprintf(stderr, "\r%*s\r", kBarWidth + 20, "");
    std::fflush(stderr);
    drawn = false;
}
