/*
 * Runs a watcher thread that checks the child's health at every pass and, on a failure, replaces
 * it through the owner's hooks. A recovery first sets the state to away and waits for the
 * real-time thread to leave, then takes the control lock, ends the child and relaunches it while
 * the budget allows. It ends in the state working or, for good, stopped. The callback hears of the
 * events afterwards, on the watcher thread.
 */
#include "engine/src/child/RecoveryWorker.h"

#include "platform/Clock.h"

#include <algorithm>
#include <chrono>

namespace tidewell {

namespace {

/// The real-time thread's calls never wait, so it is out within microseconds.
constexpr std::int64_t kLeaveWaitNs = 100'000'000;
constexpr std::int64_t kMinHangNs = 50'000'000;
constexpr std::int64_t kMaxPassNs = 10'000'000;

std::int64_t hangTimeNs(const RecoveryPolicy& policy, double blockPeriodNs)
{
    if (policy.hangMs > 0)
        return static_cast<std::int64_t>(policy.hangMs) * 1'000'000;
    // With blocks of 10 ms this gives 100 ms; with blocks of 2 ms the ten periods are only 20 ms,
    // so the minimum of 50 ms applies.
    return std::max(static_cast<std::int64_t>(10 * blockPeriodNs), kMinHangNs);
}

} // namespace

// The thread is declared last, so every other member exists before run() uses it, and passNs needs
// hangNs set before it. A hang time of 20 ms gives a pass every 5 ms; one of 100 ms would give 25
// ms and is cut to 10 ms.
RecoveryWorker::RecoveryWorker(
    std::string name, const RecoveryPolicy& wanted, RecoveryCallback report, Hooks given, double blockPeriodNs)
    : program(std::move(name))
    , policy(wanted)
    , callback(std::move(report))
    , hooks(std::move(given))
    , hangNs(hangTimeNs(wanted, blockPeriodNs))
    , passNs(std::clamp<std::int64_t>(hangNs / 4, 1'000'000, kMaxPassNs))
    , budget(wanted)
    , thread([this](std::stop_token stop) { run(stop); })
{ }

RecoveryWorker::~RecoveryWorker() { halt(); }

// Can be called again, as the destructor does, because a joined thread is no longer joinable. It
// must not be called from the recovery callback: that runs on the watcher, which cannot join
// itself.
void RecoveryWorker::halt()
{
    if (thread.joinable()) {
        thread.request_stop();
        sleeper.notify_all();
        thread.join();
    }
    current.store(State::stopped, std::memory_order_release);
}

bool RecoveryWorker::enter() noexcept
{
    // Announce first, then look: the watcher stores the state first, then
    // looks at `inside`, so one of the two always sees the other.
    inside.store(true, std::memory_order_seq_cst);
    if (current.load(std::memory_order_seq_cst) == State::working)
        return true;
    // Withdraws the announcement, so leave() is owed only after a true result.
    inside.store(false, std::memory_order_release);
    return false;
}

bool RecoveryWorker::control(const std::function<void()>& call)
{
    std::lock_guard lock(controlMutex);
    // Looked at under the lock: a caller that waited out a recovery finds either the new child or
    // a refusal. The call itself must not use control() again, since the mutex is not recursive.
    if (state() != State::working)
        return false;
    call();
    return true;
}

void RecoveryWorker::run(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        pass();
        if (state() == State::stopped)
            return;
        std::unique_lock lock(sleepMutex);
        // The predicate is never true, so the sleep lasts a full pass unless a stop is requested.
        sleeper.wait_for(lock, stop, std::chrono::nanoseconds(passNs), [] { return false; });
    }
}

void RecoveryWorker::pass()
{
    // Only this thread replaces the child, so its health needs no lock; a
    // control call that runs meanwhile delays the periodic work, not this.
    const ChildSupervisor::Health health = hooks.health(hangNs);
    // A reported fault leads to a recovery even if the process still runs and looks healthy; it is
    // then reported as died.
    if (health == ChildSupervisor::Health::working && !faultSeen.load(std::memory_order_acquire)) {
        if (hooks.tick) {
            std::lock_guard lock(controlMutex);
            hooks.tick();
        }
        return;
    }
    // faultSeen is still set at this point, so a reported fault is not forgotten when the
    // real-time thread does not leave in time.
    if (!takeFromRealTime())
        return; // try again at the next pass
    std::unique_lock lock(controlMutex); // waits for a control call to end
    faultSeen.store(false, std::memory_order_relaxed);
    std::vector<RecoveryEvent> events
        = recover(health == ChildSupervisor::Health::hung ? RecoveryEvent::Kind::hung : RecoveryEvent::Kind::died);
    // Released before the callback runs, so the callback may itself use control().
    lock.unlock();
    for (RecoveryEvent& event : events)
        tell(std::move(event));
}

bool RecoveryWorker::takeFromRealTime()
{
    current.store(State::away, std::memory_order_seq_cst);
    const std::int64_t deadline = platform::monotonicNs() + kLeaveWaitNs;
    while (inside.load(std::memory_order_seq_cst)) {
        if (platform::monotonicNs() >= deadline) {
            // Gives the child back, as the real-time thread is still using it and it must not be
            // ended under it.
            current.store(State::working, std::memory_order_release);
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

std::vector<RecoveryEvent> RecoveryWorker::recover(RecoveryEvent::Kind kind)
{
    std::vector<RecoveryEvent> events;
    // This reference holds only until the next emplace_back(), which may move the events.
    RecoveryEvent& failure = events.emplace_back();
    failure.kind = kind;
    // Must come before the text is built, which reads heartbeatMoving from the event this hook
    // fills in. For a hang, the text below replaces the hook's.
    hooks.endChild(failure);
    if (kind == RecoveryEvent::Kind::hung)
        failure.text = program + " owed output and did not move for " + std::to_string(hangNs / 1'000'000) + " ms"
            + (failure.heartbeatMoving ? " while its heartbeat went on" : ", nor did its heartbeat");

    // A failed relaunch is charged to the budget as well. With a limit of 3 and no earlier
    // failures, three relaunches failing within the window lead to a fourth counted failure and to
    // giving up.
    while (budget.failed(platform::monotonicNs())) {
        std::string error;
        if (hooks.relaunch(error)) {
            budget.relaunched(platform::monotonicNs());
            // Working before counted: whoever sees the new count finds the
            // new child in use.
            current.store(State::working, std::memory_order_release);
            relaunchCount.fetch_add(1, std::memory_order_release);
            RecoveryEvent& back = events.emplace_back();
            back.kind = RecoveryEvent::Kind::relaunched;
            back.text = program + " relaunched with its last known state";
            return events;
        }
        RecoveryEvent& failed = events.emplace_back();
        failed.kind = RecoveryEvent::Kind::relaunchFailed;
        failed.text = error;
    }
    RecoveryEvent& end = events.emplace_back();
    end.kind = RecoveryEvent::Kind::gaveUp;
    end.text = program + " has no relaunches left (" + std::to_string(policy.maxRelaunches) + " within "
        + std::to_string(policy.windowMs / 1000)
        + " s, failures soon after a relaunch counting for good); it stays stopped";
    current.store(State::stopped, std::memory_order_release);
    return events;
}

void RecoveryWorker::tell(RecoveryEvent event)
{
    event.program = program;
    // Filled in after the recovery is over, so the event for the failure already carries the count
    // raised by its own relaunch.
    event.relaunches = relaunches();
    event.blocksLost = blocksLost();
    if (callback)
        callback(event);
}

} // namespace tidewell
