#pragma once

#include "common/WokenWait.h"
#include "rackrunner/exchange/FxProtocol.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tidewell {

/// The engine's end of the woken hand-overs with rackrunner: announced in the
/// block before magic, then every wait for the bridge sleeps until the bridge
/// wakes it (or its slice ends), and every counter this side advances wakes a
/// bridge that sleeps on it. Without the announcement, nothing here runs.
class FxClientWake {
public:
    /// Builds the waits on `block`; `name` is the block's name (the Windows
    /// events are named after it).
    FxClientWake(FxExchangeBlock& block, const std::string& name);

    /// Stores the announcement; to be called before magic is stored.
    static void announce(FxExchangeBlock& block) noexcept;

    /// Sleeps up to `sleepNs` (after `spinNs` of polling) for outWrite to leave `seen`.
    void waitForOutput(std::uint32_t seen, std::int64_t spinNs, std::int64_t sleepNs) noexcept;
    /// The same for inRead, when the input ring is full.
    void waitForInputRoom(std::uint32_t seen, std::int64_t spinNs, std::int64_t sleepNs) noexcept;

    /// After inWrite advanced: wakes a bridge that sleeps for input.
    void inputGiven() noexcept { bridgeInput.wakeIfAsleep(); }
    /// After outRead advanced: wakes a bridge that sleeps for output room.
    void outputTaken() noexcept { bridgeOutputRoom.wakeIfAsleep(); }

private:
    WokenWait output;
    WokenWait inputRoom;
    WokenWait bridgeInput;
    WokenWait bridgeOutputRoom;
};

} // namespace tidewell
