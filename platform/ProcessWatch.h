#pragma once

#include <cstdint>
#include <memory>

namespace platform {

/// Id of the calling process.
std::uint32_t currentProcessId() noexcept;

/// True while the process `pid` exists and has not ended. A process that has
/// exited but was not yet reaped counts as gone. Cheap enough to call per pass.
bool processAlive(std::uint32_t pid) noexcept;

/// Watches one process through a handle opened once at construction (a pidfd
/// on Linux, a process handle on Windows), so each check is one cheap query,
/// and a new process that is given the id after the watched one ended is not
/// taken for it. Where no handle can be opened, each check falls back to
/// processAlive. Used by one thread.
class ProcessWatch {
public:
    explicit ProcessWatch(std::uint32_t pid);
    ~ProcessWatch();
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;

    /// True while the watched process has not ended; false for pid 0.
    bool alive() noexcept;

    /// Sleeps `timeoutNs`, ended early when the watched process ends, as one
    /// wait on the handle. True when the process was still running as the
    /// sleep ended, so that the caller need not ask again; without a handle a
    /// plain sleep that answers false.
    bool sleepWatching(std::int64_t timeoutNs) noexcept;

    std::uint32_t pid() const noexcept;

    /// The process handle that a wait for several things can include
    /// (Windows); null elsewhere and where none could be opened.
    void* waitHandle() const noexcept;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

} // namespace platform
