#pragma once

#include <atomic>

namespace platform {

/// Makes the console streams take UTF-8 text as written (a no-op where they do).
void useUtf8Console() noexcept;

/// From now on Ctrl-C and a request to terminate (SIGINT and SIGTERM; on
/// Windows the console's Ctrl-C, Ctrl-Break and close events) only raise
/// interruptFlag(); the program checks it and ends in its own time.
void catchInterrupts() noexcept;

/// Raised once an interrupt has arrived after catchInterrupts().
const std::atomic<bool>& interruptFlag() noexcept;

} // namespace platform
