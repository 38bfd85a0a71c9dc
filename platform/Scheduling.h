#pragma once

#include <cstdint>
#include <memory>

namespace platform {

enum class ThreadPriority { belowNormal, normal, highest };

/// Asks for a 1 ms system timer resolution; endTimerResolution undoes it.
void beginTimerResolution() noexcept;
void endTimerResolution() noexcept;

/// Sets the calling thread's priority. Failures are ignored.
void setCurrentThreadPriority(ThreadPriority priority) noexcept;

/// Raises the whole process to a high priority class. Failures are ignored.
void raiseProcessPriority() noexcept;

/// The calling thread's registration as a real-time audio task
/// (the multimedia class "Pro Audio" on Windows, SCHED_FIFO elsewhere).
/// Reverted on destruction, on the thread that made it.
class ProAudioTask {
public:
    /// Registers the calling thread. Null when refused; `errorCode` then holds
    /// the system's error number.
    static std::unique_ptr<ProAudioTask> join(std::uint32_t& errorCode);

    ~ProAudioTask();
    ProAudioTask(const ProAudioTask&) = delete;
    ProAudioTask& operator=(const ProAudioTask&) = delete;

    struct Impl;

private:
    explicit ProAudioTask(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};

} // namespace platform
