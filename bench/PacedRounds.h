#pragma once

#include "platform/Clock.h"

#include <cstdint>
#include <vector>

/// Times `rounds` round trips in microseconds, one every `periodNs` (0: back
/// to back). `prepare(round)` runs before the clock starts; `trip(round)`
/// is timed and returns false when no answer came, which ends the run with
/// no figures.
template <typename Prepare, typename Trip>
std::vector<double> timePacedRounds(int rounds, std::int64_t periodNs, Prepare prepare, Trip trip)
{
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(rounds));
    std::int64_t next = platform::monotonicNs();
    for (std::uint32_t round = 1; round <= static_cast<std::uint32_t>(rounds); ++round) {
        prepare(round);
        std::int64_t begin = platform::monotonicNs();
        if (!trip(round))
            return {};
        micros.push_back(static_cast<double>(platform::monotonicNs() - begin) / 1e3);
        if (periodNs > 0) {
            next += periodNs;
            platform::sleepUntilNs(next);
        }
    }
    return micros;
}
