#pragma once

#include "bench/Distribution.h"

#include <cstdint>

/// Round trips of a 2 KiB block between this process and a forked partner
/// through shared memory, the partner copying it back: the best two
/// processes can do, measured in the same run as the figures it is read
/// against. Linux only.
class PingPong {
public:
    enum class Wait {
        spin, ///< both sides poll the counter without sleeping
        futex, ///< both sides sleep in FUTEX_WAIT and wake each other
    };

    /// Microseconds per round trip over `rounds` trips; with `periodNs` above
    /// 0 one trip starts every period (real-time pacing). Empty on failure.
    static Distribution run(Wait wait, int rounds, std::int64_t periodNs = 0);
};
