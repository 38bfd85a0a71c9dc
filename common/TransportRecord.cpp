/*
 * Validates a transport record and carries it forward in time. checked() works on a copy, gives up
 * at the first field out of range and returns the copy with its unused fields zeroed. advanced()
 * tests nothing itself: it divides by the sample rate and the bar length, so it needs a rate above
 * 0 and a valid time signature.
 */
#include "common/TransportRecord.h"

#include <cmath>

namespace {

constexpr double kMaxQuarters = 1e12;
constexpr std::int64_t kMaxSamples = std::int64_t { 1 } << 52; // centuries at any rate
constexpr std::int64_t kMaxTimeNs = std::int64_t { 1 } << 62;

bool finiteWithin(double value, double limit) noexcept { return std::isfinite(value) && std::fabs(value) <= limit; }

// A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4. Zero would
// pass that test, hence the first condition.
bool powerOfTwo(std::int32_t value) noexcept { return value > 0 && (value & (value - 1)) == 0; }

} // namespace

std::optional<TransportRecord> TransportRecord::checked() const noexcept
{
    TransportRecord record = *this;
    if (!std::isfinite(tempo) || tempo <= 0.0 || tempo > 10'000.0)
        return std::nullopt;
    if (numerator < 1 || numerator > 64 || !powerOfTwo(denominator) || denominator > 64)
        return std::nullopt;
    if (!finiteWithin(positionQuarters, kMaxQuarters) || !finiteWithin(barStartQuarters, kMaxQuarters))
        return std::nullopt;
    if ((flags & ~kKnownFlags) != 0 || systemTimeNs < 0 || systemTimeNs > kMaxTimeNs)
        return std::nullopt;
    if (positionSamples < -kMaxSamples || positionSamples > kMaxSamples)
        return std::nullopt;
    if (flags & kCycle) {
        if (!finiteWithin(cycleStartQuarters, kMaxQuarters) || !finiteWithin(cycleEndQuarters, kMaxQuarters)
            || cycleEndQuarters <= cycleStartQuarters)
            return std::nullopt;
    } else {
        // With the cycle off its bounds were not checked and may even be NaN, so they are not
        // passed on.
        record.cycleStartQuarters = 0.0;
        record.cycleEndQuarters = 0.0;
    }
    record.reserved = 0;
    return record;
}

TransportRecord TransportRecord::advanced(std::int64_t frames, double sampleRate) const noexcept
{
    TransportRecord next = *this;
    if (systemTimeNs != 0)
        next.systemTimeNs += static_cast<std::int64_t>(static_cast<double>(frames) * 1e9 / sampleRate);
    if (!(flags & kPlaying))
        return next; // a stopped transport stays where it is
    next.positionSamples += frames;
    next.positionQuarters += static_cast<double>(frames) / sampleRate * tempo / 60.0;
    const double bar = barQuarters();
    // In 4/4 with the bar at 8, position 16.5 gives floor(8.5 / 4) = 2 bars, so the bar starts at
    // 16.
    if (next.positionQuarters >= barStartQuarters + bar)
        next.barStartQuarters += std::floor((next.positionQuarters - barStartQuarters) / bar) * bar;
    return next;
}
