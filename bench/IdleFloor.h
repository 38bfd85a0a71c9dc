#pragma once

#include <cstdint>
#include <vector>

/// The CPU that waking up costs on this machine: one thread per period, each
/// doing nothing but sleeping for its period, as a host's idle threads do.
/// The least an idle host with those periods can use, measured in the same
/// run as the host itself.
class IdleFloor {
public:
    /// Share of one core used by threads waking every `periodsUs` for `ms`.
    /// With `firstRealTime` the first thread runs as a real-time audio task,
    /// as a host's exchange loop does.
    static double shareOfCore(const std::vector<std::int64_t>& periodsUs, int ms, bool firstRealTime = false);
};
