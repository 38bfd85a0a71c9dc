#pragma once

#include <cstdint>

/// Checks the engine's `bufferTaken` count of a buffer against the blocks
/// synthcell has rendered into it, while synthcell waits for its newest block.
/// An engine that keeps the rules has then taken either every block of that
/// buffer (the block is taken) or all but the newest (not yet): synthcell
/// waited for each earlier one. Any other count (ahead of the blocks
/// rendered, or behind by more than one) cannot be; it is waited out like a
/// block not yet taken, since a count far ahead would otherwise end every wait
/// at once and the loop would render without a pause. Main thread only.
class TakenCountGuard {
public:
    explicit TakenCountGuard(std::uint32_t channel) noexcept
        : channel(channel)
    { }

    /// True when `taken` says that all `rendered` blocks of `buffer` are
    /// taken. A count that cannot be counts as a refused look and answers
    /// false; the first refusal of the run is logged.
    bool taken(std::uint32_t buffer, std::uint32_t taken, std::uint32_t rendered) noexcept;

    /// Looks that found a count that cannot be.
    std::uint64_t refusedLooks() const noexcept { return refused; }

    /// Logs how many looks were refused, when there were any.
    void logSummary() const noexcept;

private:
    std::uint32_t channel;
    std::uint64_t refused = 0;
};
