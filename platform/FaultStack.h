#pragma once

#include <cstddef>
#include <memory>

namespace platform {

/// Room for the fault handlers of the calling thread to run in when the
/// thread's own stack is used up (a plug-in that recurses without end), so
/// that a stack overflow is caught by a guard or reported by the crash
/// filter like any other fault. Every thread that calls plug-in code holds
/// one for as long as it does: an alternate signal stack on POSIX systems, a
/// stack guarantee on Windows. A thread that has one already keeps it, and
/// this object then does nothing. Made and destroyed on the same thread.
class FaultStack {
public:
    FaultStack() noexcept;
    ~FaultStack();
    FaultStack(const FaultStack&) = delete;
    FaultStack& operator=(const FaultStack&) = delete;

    /// Whether this object installed the room (false when the thread had it
    /// already, or when the system refused).
    bool installed() const noexcept { return active; }

private:
    std::unique_ptr<std::byte[]> memory; // the alternate stack, where there is one
    bool active = false;
};

} // namespace platform
