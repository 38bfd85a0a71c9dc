#pragma once

#include "common/WokenWait.h"
#include "synthcell/host/InstrumentProtocol.h"

#include <cstdint>
#include <string>

namespace tidewell {

/// The engine's end of the woken hand-overs with synthcell: announced in the
/// block, then the wait for a rendered block sleeps until synthcell wakes it,
/// and each batch of events, commands or a preset and each block handed back
/// wakes a synthcell that sleeps on it. Without the announcement, nothing
/// here runs.
class SynthClientWake {
public:
    SynthClientWake(InstrumentExchangeBlock& block, const std::string& name);

    /// Stores the announcement (before synthcell starts, where this side
    /// creates the block).
    static void announce(InstrumentExchangeBlock& block) noexcept;

    /// Spins `spinNs`, then sleeps up to `sleepNs`, for renderedBlocks to leave `seen`.
    void waitForBlock(std::uint32_t seen, std::int64_t spinNs, std::int64_t sleepNs) noexcept
    {
        rendered.wait(seen, spinNs, sleepNs);
    }
    /// After a count or length was stored: wakes a silent synthcell.
    void somethingSent() noexcept { hostEvents.wakeIfAsleep(); }
    /// After bufferTaken[buffer] was stored: wakes a synthcell waiting for it.
    void blockTaken(std::uint32_t buffer) noexcept { hostTaken[buffer & 1].wakeIfAsleep(); }

private:
    WokenWait rendered;
    WokenWait hostEvents;
    WokenWait hostTaken[2];
};

} // namespace tidewell
