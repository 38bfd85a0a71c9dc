/*
 * Reads the monotonic clock in nanoseconds and sleeps for a span or until a point on that clock,
 * carrying on when a signal interrupts.
 */
#include "platform/Clock.h"

#include <cerrno>
#include <time.h>

namespace platform {

std::int64_t monotonicNs() noexcept
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void sleepMs(int ms) noexcept
{
    if (ms <= 0)
        return;
    timespec span { ms / 1000, static_cast<long>(ms % 1000) * 1'000'000 };
    // nanosleep writes the time left back into span, so a retry sleeps only the remainder.
    while (nanosleep(&span, &span) != 0 && errno == EINTR) { }
}

void sleepUntilNs(std::int64_t deadlineNs) noexcept
{
    timespec deadline { static_cast<time_t>(deadlineNs / 1'000'000'000),
        static_cast<long>(deadlineNs % 1'000'000'000) };
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) { }
}

} // namespace platform
