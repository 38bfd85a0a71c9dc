#include "common/ArrivalForecast.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// Sends closer together than this are caught by the waits' own short spin.
constexpr std::int64_t kMinPeriodNs = 250'000;
constexpr std::int64_t kMaxPeriodNs = 100'000'000;
// The window opens this much before the due time, plus the recent jitter.
constexpr std::int64_t kMinLeadNs = 20'000;
constexpr std::int64_t kMaxLeadNs = 100'000;
// A pace is trusted after this many sends in step with it, and given up
// after this many in a row out of step (one late find is not a new pace).
constexpr int kSteadySends = 4;
constexpr int kStraySends = 3;

} // namespace

void ArrivalForecast::arrived(std::int64_t nowNs) noexcept
{
    std::int64_t previousNs = std::exchange(lastNs, nowNs);
    if (periodNs == 0) {
        findPace(previousNs == 0 ? 0 : nowNs - previousNs, nowNs);
        return;
    }
    std::int64_t error = nowNs - nextNs;
    if (std::abs(error) <= periodNs / 4)
        inStep(error);
    else
        outOfStep(nowNs - previousNs, nowNs);
}

// Follows the pace: the due time moves by a quarter of the error, the period
// by a sixteenth, so one late find moves neither far.
void ArrivalForecast::inStep(std::int64_t error) noexcept
{
    nextNs += periodNs + error / 4;
    periodNs += error / 16;
    if (periodNs < kMinPeriodNs) { // the sends have sped up past what a window is for
        periodNs = 0;
        steadySends = 0;
        return;
    }
    jitterNs = std::max(std::abs(error), jitterNs - jitterNs / 8);
    steadySends = std::min(steadySends + 1, kSteadySends);
    straySends = 0;
}

void ArrivalForecast::outOfStep(std::int64_t intervalNs, std::int64_t nowNs) noexcept
{
    if (++straySends >= kStraySends) {
        periodNs = 0;
        steadySends = 0;
        straySends = 0;
        lastIntervalNs = 0;
        findPace(intervalNs, nowNs);
        return;
    }
    // Most likely the send came on time and was found late: the next is due
    // one period after this one was. After a pause, the first beat to come.
    if (nextNs <= nowNs)
        nextNs += ((nowNs - nextNs) / periodNs + 1) * periodNs;
}

// Two intervals in a row that agree within a quarter give the pace.
void ArrivalForecast::findPace(std::int64_t intervalNs, std::int64_t nowNs) noexcept
{
    bool usable = intervalNs >= kMinPeriodNs && intervalNs <= kMaxPeriodNs;
    std::int64_t previous = std::exchange(lastIntervalNs, usable ? intervalNs : 0);
    if (!usable || previous == 0 || std::abs(intervalNs - previous) > previous / 4)
        return;
    periodNs = (intervalNs + previous) / 2;
    nextNs = nowNs + periodNs;
    jitterNs = std::abs(intervalNs - previous);
    steadySends = 1;
    lastIntervalNs = 0;
}

void ArrivalForecast::wokeUp(std::int64_t plannedNs, std::int64_t nowNs) noexcept
{
    std::int64_t late = std::clamp<std::int64_t>(nowNs - plannedNs, 0, kMaxLeadNs);
    wakeLateNs += (late - wakeLateNs) / 8;
}

std::optional<ArrivalForecast::Window> ArrivalForecast::next() const noexcept
{
    if (periodNs == 0 || steadySends < kSteadySends)
        return std::nullopt;
    // The spin is held to a sixteenth of the period, so a small block size
    // does not turn it into a busy loop.
    std::int64_t lead = std::min({ kMinLeadNs + jitterNs, kMaxLeadNs, periodNs / 16 });
    return Window { nextNs - lead - wakeLateNs, nextNs + lead };
}
