#pragma once

#include <cstdint>
#include <memory>

namespace platform {

/// Lets one thread sleep until a process ends, for at most a timeout, and any
/// other thread end that sleep, and every later one, at once (a stop). Linux:
/// one poll on a pidfd and an eventfd; Windows: one wait on the process handle
/// and an event. Where the process cannot be opened, its end is looked for
/// every 100 ms during a sleep.
class ProcessEndWait {
public:
    explicit ProcessEndWait(std::uint32_t pid);
    ~ProcessEndWait();
    ProcessEndWait(const ProcessEndWait&) = delete;
    ProcessEndWait& operator=(const ProcessEndWait&) = delete;

    enum class Woke { processEnded, stopped, timedOut };

    /// Sleeps until the process has ended (at once when it has already, and
    /// for pid 0), a stop, or `timeoutNs`. A stop wins over the other two.
    /// One thread at a time.
    Woke sleep(std::int64_t timeoutNs) noexcept;

    /// Ends the sleep in progress and makes every later one return at once.
    /// Any thread.
    void stop() noexcept;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

} // namespace platform
