#pragma once

#include <cstdint>

namespace tidewell {

/// Tells a child that has gone from one that is late, for the real-time
/// calls, by its heartbeat (counted every 100 ms while it runs): one that has
/// stood still for kStillNs has ended or stopped running. Real-time thread
/// only; it reads the clock, nothing else.
class HeartbeatWatch {
public:
    static constexpr std::int64_t kStillNs = 2'000'000'000;

    /// The child gave an answer: it runs.
    void answered() noexcept { since = 0; }
    /// No answer yet; true once `beat` has not moved for kStillNs.
    bool stoodStill(std::uint32_t beat) noexcept;

private:
    std::uint32_t last = 0;
    std::int64_t since = 0; ///< when `last` was seen first; 0: not watching
};

} // namespace tidewell
