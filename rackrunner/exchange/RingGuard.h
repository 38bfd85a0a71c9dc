#pragma once

#include <cstdint>

/// Checks the ring fills that the engine's counters imply before the exchange
/// loop takes input. An engine that keeps the rules never has more than 4
/// input blocks waiting or more than 8 output blocks unread; a pass that sees
/// more (a counter that ran backwards or was torn) takes nothing, since the
/// wrapped free count would otherwise let the loop run without ever waiting.
/// Used on the loop thread only.
class RingGuard {
public:
    /// True when `inFill` (inWrite − inRead) is at most 4 and `outFill`
    /// (outWrite − outRead) at most 8. Otherwise counts the pass as refused
    /// and logs the first refusal of the run.
    bool accept(std::uint32_t inFill, std::uint32_t outFill);

    /// Passes refused so far.
    std::uint64_t refusedPasses() const noexcept { return refused; }

    /// Logs how many passes were refused, when there were any.
    void logSummary() const;

private:
    std::uint64_t refused = 0;
};
