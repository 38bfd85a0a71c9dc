/*
 * Times how long a heartbeat count stays unchanged; the first call after an answer only starts the
 * clock.
 */
#include "engine/src/child/HeartbeatWatch.h"

#include "platform/Clock.h"

namespace tidewell {

bool HeartbeatWatch::stoodStill(std::uint32_t beat) noexcept
{
    const std::int64_t now = platform::monotonicNs();
    if (since == 0 || beat != last) {
        last = beat;
        since = now;
        return false;
    }
    return now - since >= kStillNs;
}

} // namespace tidewell
