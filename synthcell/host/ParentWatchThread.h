#pragma once

#include "platform/ProcessEndWait.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class ExchangeBlockHandle;

/// Watches the parent process from a thread of its own, which no plug-in call
/// can hold up. The main loop watches the parent as well and, once it is gone,
/// ends in order. When the main thread has not finished that within
/// `kAnswerMs` of the parent's end (a plug-in call hangs on it), this thread
/// ends the process without it: "[synthcell] parent gone, main loop not
/// answering - exiting", the name of a block synthcell created removed (the
/// view stays mapped for the stuck thread), the output flushed, exit code 0.
/// Made and stopped on the main thread; with parent id 0 it does nothing.
class ParentWatchThread {
public:
    static constexpr int kAnswerMs = 1000;

    /// `handle` is the exchange block as the main thread holds it; it must
    /// outlive this object.
    ParentWatchThread(std::uint32_t parentPid, std::unique_ptr<ExchangeBlockHandle>& handle);
    /// Stops the thread.
    ~ParentWatchThread();
    ParentWatchThread(const ParentWatchThread&) = delete;
    ParentWatchThread& operator=(const ParentWatchThread&) = delete;

    /// False when the thread cannot be started (then only the main loop watches).
    bool start();

    /// The end of the orderly shutdown: stops the thread and waits for it.
    void stop();

private:
    void run(std::stop_token stop);
    /// Sleeps `ms` or until stopped; false when stopped.
    bool sleep(std::stop_token& stop, int ms);
    [[noreturn]] void endWithoutMainThread() noexcept;

    std::uint32_t parentPid;
    std::unique_ptr<ExchangeBlockHandle>& handle;
    platform::ProcessEndWait parentEnd;
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::jthread thread;
};
