#pragma once

#include "platform/Clock.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace tidewell {

/// How one of a client's waits for its child ended.
enum class WaitResult { done, timedOut, failed };

/// The pace of a wait: how long it may take, how long it spins before it
/// sleeps, and the longest single sleep.
struct WaitPace {
    int timeoutMs = 5000;
    std::int64_t spinNs = 0;
    std::int64_t sliceNs = 1'000'000;
};

/// How often a wait asks whether the child is still there: asking costs a
/// system call, and a wait that ends within this never asks.
inline constexpr std::int64_t kBrokenCheckNs = 2'000'000;

/// Waits until `condition` holds: checks it, gives up at once when
/// `cancelled` says so, spins with `spin` for the pace's spin time, then
/// gives up when `broken` says the child is gone or broke the protocol (asked
/// every kBrokenCheckNs and at the deadline) and otherwise sleeps with
/// `sleep(ns)` for at most a slice (or what is left until the deadline). The
/// condition is asked once more at the deadline.
template <typename Condition, typename Cancelled, typename Broken, typename Spin, typename Sleep>
WaitResult waitForChild(
    Condition condition, const WaitPace& pace, Cancelled cancelled, Broken broken, Spin spin, Sleep sleep)
{
    const std::int64_t start = platform::monotonicNs();
    const std::int64_t deadline = start + static_cast<std::int64_t>(pace.timeoutMs) * 1'000'000;
    std::int64_t nextBrokenCheck = start + kBrokenCheckNs;
    for (;;) {
        if (condition())
            return WaitResult::done;
        if (cancelled())
            return WaitResult::failed;
        const std::int64_t now = platform::monotonicNs();
        if (now - start < pace.spinNs && now < deadline) {
            spin();
            continue;
        }
        if (now >= nextBrokenCheck || now >= deadline) {
            if (broken())
                return WaitResult::failed;
            nextBrokenCheck = now + kBrokenCheckNs;
        }
        if (now >= deadline)
            return condition() ? WaitResult::done : WaitResult::timedOut;
        sleep(std::min({ pace.sliceNs, deadline - now, std::max<std::int64_t>(nextBrokenCheck - now, 0) }));
    }
}

/// A shared-memory name no other client of this process or another has
/// used: "tidewell-<kind>-<pid>-<sequence>-<clock bits>".
std::string freshBlockName(std::string_view kind);

} // namespace tidewell
