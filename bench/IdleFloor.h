#pragma once

#include <cstdint>
#include <vector>

/// The CPU that waking up costs on this machine: one thread per period, each
/// doing nothing but sleeping for its period, as a host's idle threads do.
/// The least an idle host with those periods can use, measured in the same
/// run as the host itself.
class IdleFloor {
public:
    /// How the first thread (the host's loop) waits.
    struct FirstThread {
        bool realTime = false; ///< runs as a real-time audio task, as a host's exchange loop does
        /// Waits as a woken hand-over prescribes: on a word of shared memory
        /// that another process could change (`FUTEX_WAIT` with the period
        /// as timeout), then asks a pidfd of its parent, once a period.
        bool sharedWordAndParent = false;
    };

    /// Share of one core used by threads waking every `periodsUs` for `ms`.
    static double shareOfCore(const std::vector<std::int64_t>& periodsUs, int ms, FirstThread first);
    static double shareOfCore(const std::vector<std::int64_t>& periodsUs, int ms)
    {
        return shareOfCore(periodsUs, ms, FirstThread {});
    }
};
