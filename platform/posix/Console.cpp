/*
 * Turns SIGINT and SIGTERM into a flag for callers to poll, instead of letting them end the
 * process.
 */
#include "platform/Console.h"

#include <csignal>

namespace platform {

namespace {

std::atomic<bool> interrupted { false };
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

extern "C" void raiseInterruptFlag(int) { interrupted.store(true, std::memory_order_relaxed); }

} // namespace

void useUtf8Console() noexcept { }

void catchInterrupts() noexcept
{
    // The flags stay 0, without SA_RESTART, so a blocking system call can return with EINTR.
    struct sigaction action = {};
    action.sa_handler = raiseInterruptFlag;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

const std::atomic<bool>& interruptFlag() noexcept { return interrupted; }

} // namespace platform
