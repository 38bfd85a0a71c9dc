#pragma once

#include "common/WokenWait.h"
#include "platform/WordWake.h"
#include "synthcell/host/InstrumentProtocol.h"

#include <cstdint>
#include <optional>
#include <string>

/// synthcell's end of the woken hand-overs. Until the engine has announced
/// them in wakeAnnounce (looked at once per pass until it has), every wait is
/// today's plain sleep and no other reserved word is read or written.
class HostWake {
public:
    /// `shmName` names the Windows events; the silent sleep also ends when
    /// `parent` ends: always without the announcement, with it where the
    /// system can wait for that beside the event.
    HostWake(InstrumentExchangeBlock& block, std::string shmName, platform::ProcessWatch& parent);

    /// Builds the waits once the engine's announcement is there.
    void checkAnnounced();
    bool enabled() const noexcept { return events.has_value(); }

    /// Waits up to 1 ms for bufferTaken[buffer] to leave `taken`.
    void waitForTaken(std::uint32_t buffer, std::uint32_t taken) noexcept;
    /// The silent pass's sleep of `ms`, cut short by the engine's next
    /// events, commands or preset, and where the system can wait for them
    /// together (Windows) by window messages and the parent's end; without
    /// the announcement a plain sleep that only the parent's end cuts short.
    /// Answers what the sleep found of those two.
    platform::WaitSeen idle(int ms) noexcept;
    /// After renderedBlocks advanced: wakes an engine that sleeps on it.
    void blockAnnounced() noexcept;

private:
    InstrumentExchangeBlock& block;
    std::string name;
    platform::ProcessWatch& parent;
    std::optional<WokenWait> taken[2];
    std::optional<WokenWait> events;
    std::optional<WokenWait> engineRendered;
};
