#pragma once

#include <cstdint>
#include <optional>

/// Checks the ring fills that the engine's counters imply before the exchange
/// loop takes input. An engine that keeps the rules never has more than 4
/// input blocks waiting or more than 8 output blocks unread, and the guard
/// then lets every pass through unchanged. Of the states outside the rules,
/// one an engine that only writes forward can leave is taken as such: an
/// input fill above 4 (but below 2^31) is an engine that wrote over its
/// oldest blocks, and the loop skips those to take the 4 the ring holds, in
/// order. A state no ring can be in (inWrite behind inRead, more than 8
/// output blocks unread, or outRead ahead of outWrite: a counter that ran
/// backwards or was overwritten) is refused: the pass takes nothing, since
/// the wrapped counts would otherwise let the loop run without ever waiting,
/// and the loop goes on once the counters make sense again. Each kind is
/// logged once a run. Used on the loop thread only.
class RingGuard {
public:
    /// The number of input blocks that were written over and are to be
    /// skipped (0 within the rules) when the pass may go on with `inFill`
    /// (inWrite − inRead) and `outFill` (outWrite − outRead); empty when the
    /// pass is refused.
    std::optional<std::uint32_t> accept(std::uint32_t inFill, std::uint32_t outFill);

    /// Passes refused so far.
    std::uint64_t refusedPasses() const noexcept { return refused; }

    /// Input blocks skipped as written over so far.
    std::uint64_t lostBlocks() const noexcept { return lost; }

    /// Logs how many passes were refused and how many blocks were written
    /// over, when there were any.
    void logSummary() const;

private:
    std::uint64_t refused = 0;
    std::uint64_t overruns = 0;
    std::uint64_t lost = 0;
};
