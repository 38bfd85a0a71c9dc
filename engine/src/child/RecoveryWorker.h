#pragma once

#include "engine/src/child/ChildSupervisor.h"
#include "engine/src/child/RelaunchBudget.h"
#include "tidewell/RecoveryPolicy.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tidewell {

/// The thread that watches a client's child and brings it back. The real-time
/// thread enters the child's part of the client only while it works, through
/// enter()/leave(), which never block; the watcher takes the child away from
/// it (and waits for it to leave) before it stops the child and starts
/// another. Calls from other threads that use the child run under control(),
/// which the watcher never holds while the child works.
class RecoveryWorker {
public:
    using State = RecoveryState;

    struct Hooks {
        /// The child's health with the given hang time; on the watcher,
        /// without the control lock.
        std::function<ChildSupervisor::Health(std::int64_t hangNs)> health;
        /// Ends the failed child within the policy's bound and fills in its
        /// exit code, text and log; under the control lock.
        std::function<void(RecoveryEvent&)> endChild;
        /// Starts a new child with the last known state; false with the
        /// reason in `error`, leaving nothing running. Under the control lock.
        std::function<bool(std::string& error)> relaunch;
        /// Runs on passes while the child works (a periodic capture, say);
        /// under the control lock. May be empty.
        std::function<void()> tick;
    };

    /// `blockPeriodNs` sets the default hang time: ten block periods, at
    /// least 50 ms. The watcher looks at the child four times a hang time,
    /// at least every 10 ms.
    RecoveryWorker(std::string program, const RecoveryPolicy& policy, RecoveryCallback callback, Hooks hooks,
        double blockPeriodNs);
    /// Stops the watcher; the owner ends the child itself afterwards.
    ~RecoveryWorker();
    RecoveryWorker(const RecoveryWorker&) = delete;
    RecoveryWorker& operator=(const RecoveryWorker&) = delete;

    /// Real-time thread: true when the child may be used now; leave() must
    /// follow. False while it is away or stopped.
    bool enter() noexcept;
    void leave() noexcept { inside.store(false, std::memory_order_release); }
    /// Real-time thread: the child failed a call; the watcher sees to it at
    /// its next pass.
    void reportFault() noexcept { faultSeen.store(true, std::memory_order_release); }
    /// Counts a block answered without the child.
    void blockLost() noexcept { lost.fetch_add(1, std::memory_order_relaxed); }

    State state() const noexcept { return current.load(std::memory_order_acquire); }
    std::uint64_t blocksLost() const noexcept { return lost.load(std::memory_order_relaxed); }
    int relaunches() const noexcept { return relaunchCount.load(std::memory_order_acquire); }

    /// Runs `call` with the child while it works; false without calling it
    /// otherwise. Any thread but the real-time one.
    bool control(const std::function<void()>& call);

    /// Stops watching: the child stays as it is and the state becomes stopped.
    void halt();

private:
    void run(std::stop_token stop);
    void pass();
    std::vector<RecoveryEvent> recover(RecoveryEvent::Kind kind);
    bool takeFromRealTime();
    void tell(RecoveryEvent event);

    std::string program;
    RecoveryPolicy policy;
    RecoveryCallback callback;
    Hooks hooks;
    std::int64_t hangNs;
    std::int64_t passNs;
    RelaunchBudget budget;

    std::atomic<State> current { State::working };
    std::atomic<bool> inside { false };
    std::atomic<bool> faultSeen { false };
    std::atomic<std::uint64_t> lost { 0 };
    std::atomic<int> relaunchCount { 0 };

    std::mutex controlMutex;
    std::mutex sleepMutex;
    std::condition_variable_any sleeper;
    std::jthread thread;
};

} // namespace tidewell
