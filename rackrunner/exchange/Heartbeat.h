#pragma once

#include "platform/ProcessWatch.h"
#include "rackrunner/exchange/FxExchangeBlock.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

/// The heartbeat thread of a ready bridge: counts `heartbeat` every 100 ms
/// until bridgeState leaves 1, runFlag is 0 or the loop thread stops it.
/// With a parent to watch, its sleeps watch the parent too, so this thread,
/// which calls no plug-in, notices the parent's end whatever a plug-in does
/// to the others. It then gives the loop thread kLoopAnswerMs to begin its
/// stop (`stopping`); a loop thread that does not (stuck in a plug-in call)
/// is not waited for: this thread clears bridgeState, writes what the log
/// holds and ends the process with exit code 0.
class Heartbeat {
public:
    static constexpr int kLoopAnswerMs = 100;

    /// Nothing runs until `start`.
    Heartbeat(FxExchangeBlock& view, std::uint32_t parentPid);
    /// `stopping`, then waits for the thread (at most one 100 ms sleep).
    ~Heartbeat();
    Heartbeat(const Heartbeat&) = delete;
    Heartbeat& operator=(const Heartbeat&) = delete;

    /// Starts the thread, at ordinary priority; throws std::system_error
    /// when it cannot be started. Loop thread.
    void start();

    /// The loop thread begins its stop: the heartbeat ends after its current
    /// sleep and no longer ends the process for a gone parent. Any thread.
    void stopping();

    /// Waits for the thread to end. Loop thread.
    void join();

private:
    void run();
    bool sleepWatchingParent();
    void onParentGone();
    bool loopStopping();

    FxExchangeBlock& view;
    platform::ProcessWatch parent; ///< this thread's own watch of the parent
    std::mutex mutex;
    std::condition_variable stopRequested;
    bool stopped = false; ///< guarded by mutex
    std::thread thread;
};
