#pragma once

#include "common/ArrivalForecast.h"
#include "common/WokenWait.h"
#include "platform/WordWake.h"
#include "rackrunner/exchange/FxProtocol.h"

#include <cstdint>
#include <optional>
#include <string>

/// The bridge's end of the woken hand-overs. Until the engine has announced
/// them (kWakeMagic in wakeAnnounce, read once at start-up) every wait is the
/// plain 1 ms sleep of the loop and the reserved words are never touched.
class BridgeWake {
public:
    /// Reads the announcement; `shmName` names the Windows events. The sleeps
    /// end also when `parent` ends: the period's always, the woken ones where
    /// the system can wait for both together (Windows).
    BridgeWake(FxExchangeBlock& view, const std::string& shmName, platform::ProcessWatch& parent);

    bool enabled() const noexcept { return input.has_value(); }

    /// True when the latest wait slept and found the parent still running as
    /// it ended: the next pass need not ask.
    bool parentSeenRunning() const noexcept { return latest.processRunning; }

    /// Waits up to 1 ms for inWrite to leave `inWrite`, spinning first as
    /// long as the engine has recently taken to send. An engine that sends
    /// at a steady pace is waited for awake around the time its next block
    /// is due, and asleep until then.
    void waitForInput(std::uint32_t inWrite) noexcept;
    /// Waits up to 1 ms for outRead to leave `outRead`, the same way.
    void waitForOutputRoom(std::uint32_t outRead) noexcept;
    /// Sleeps 1 ms, woken by nothing but the parent's end: for passes that
    /// must not take anything, and every wait of an engine that does not
    /// announce woken hand-overs.
    void sleepPeriod() noexcept;

    /// After inRead advanced: wakes an engine that sleeps for input room.
    void inputTaken() noexcept;
    /// After outWrite advanced: wakes an engine that sleeps for output.
    void outputGiven() noexcept;

private:
    void waitPacedForInput(std::uint32_t inWrite) noexcept;

    std::optional<WokenWait> input;
    std::optional<WokenWait> outputRoom;
    std::optional<WokenWait> engineInputRoom;
    std::optional<WokenWait> engineOutput;
    ArrivalForecast paceOfInput; ///< when the engine sends its next block
    platform::ProcessWatch& parent;
    platform::WaitSeen latest; ///< what the latest wait's sleep found
};
