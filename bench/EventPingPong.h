#pragma once

#include "bench/Distribution.h"

#include <cstdint>
#include <string>

/// Round trips of a 2 KiB block between this process and a partner process
/// (this program again, started with "partner") through a named file mapping,
/// the partner copying it back. With events each side sleeps on a named
/// auto-reset event that the other sets after its store, as the woken
/// hand-overs do on Windows: the best two Windows processes can do, measured
/// in the same run as the figures it is read against.
class EventPingPong {
public:
    enum class Wait {
        spin, ///< both sides poll the counter without sleeping
        event, ///< both sides sleep on their event and set the other's
    };

    /// Microseconds per round trip over `rounds` trips; with `periodNs` above
    /// 0 one trip starts every period (real-time pacing). Empty on failure.
    static Distribution run(Wait wait, int rounds, std::int64_t periodNs = 0);

    /// The partner's side, on the mapping `name`, until stopped or until the
    /// process `parentPid` is gone; the process's exit code.
    static int partnerMain(const std::string& name, Wait wait, std::uint32_t parentPid);

    static const char* word(Wait wait) { return wait == Wait::spin ? "spin" : "event"; }
};
