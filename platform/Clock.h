#pragma once

#include <cstdint>

namespace platform {

/// The platform's steady clock in nanoseconds (an arbitrary but fixed origin).
std::int64_t monotonicNs() noexcept;

/// Sleeps for about `ms` milliseconds.
void sleepMs(int ms) noexcept;

/// Sleeps until the steady clock reaches `deadlineNs` (returns at once when past).
void sleepUntilNs(std::int64_t deadlineNs) noexcept;

} // namespace platform
