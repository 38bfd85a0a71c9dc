/*
 * Gives the calling thread an alternate signal stack, so that a handler set up with SA_ONSTACK can
 * run even when the normal stack is exhausted. A stack already in place is left alone, and any
 * failure leaves the object inactive. sigaltstack works per thread, so construct and destroy on
 * the same one.
 */
#include "platform/FaultStack.h"

#include <algorithm>
#include <new>
#include <signal.h>
#include <unistd.h>

namespace platform {

namespace {

// Enough for a handler that formats and writes a crash line through the
// standard streams.
constexpr std::size_t kFaultStackBytes = 64 * 1024;

std::size_t faultStackBytes()
{
    long minimum = sysconf(_SC_SIGSTKSZ);
    return std::max(kFaultStackBytes, minimum > 0 ? static_cast<std::size_t>(minimum) : std::size_t { 0 });
}

} // namespace

FaultStack::FaultStack() noexcept
{
    stack_t current {};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0)
        return;
    const std::size_t size = faultStackBytes();
    std::unique_ptr<std::byte[]> room(new (std::nothrow) std::byte[size]);
    if (room == nullptr)
        return;
    stack_t stack {};
    stack.ss_sp = room.get();
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0)
        return;
    memory = std::move(room);
    active = true;
}

FaultStack::~FaultStack()
{
    if (!active)
        return;
    stack_t stack {};
    // Disabled before the members are released, so the kernel keeps no pointer to freed memory.
    stack.ss_flags = SS_DISABLE;
    sigaltstack(&stack, nullptr);
}

} // namespace platform
