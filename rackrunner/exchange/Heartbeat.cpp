#include "rackrunner/exchange/Heartbeat.h"
#include "rackrunner/exchange/FxProtocol.h"

#include "platform/Clock.h"
#include "platform/ProcessExit.h"
#include "platform/Scheduling.h"
#include "rackrunner/shell/PfxBuf.h"

#include <chrono>
#include <iostream>

namespace {

constexpr int kPeriodMs = 100;

} // namespace

Heartbeat::Heartbeat(FxExchangeBlock& view, std::uint32_t parentPid)
    : view(view)
    , parent(parentPid)
{ }

Heartbeat::~Heartbeat()
{
    stopping();
    join();
}

void Heartbeat::start()
{
    thread = std::thread([this] {
        // A new thread inherits the real-time policy of the loop thread that
        // starts it, and a spinning loop must not starve the heartbeat the
        // engine watches.
        platform::setCurrentThreadPriority(platform::ThreadPriority::normal);
        run();
    });
}

void Heartbeat::stopping()
{
    {
        std::lock_guard guard(mutex);
        stopped = true;
    }
    stopRequested.notify_all();
}

void Heartbeat::join()
{
    if (thread.joinable())
        thread.join();
}

bool Heartbeat::loopStopping()
{
    std::lock_guard guard(mutex);
    return stopped;
}

void Heartbeat::run()
{
    if (shared::loadAcquire(view.runFlag) == 0)
        return;
    for (;;) {
        if (shared::loadAcquire(view.bridgeState) != fxprotocol::kBridgeReady || loopStopping())
            return;
        shared::publishIncrement(view.heartbeat);
        if (!sleepWatchingParent()) {
            onParentGone();
            return;
        }
        if (shared::loadAcquire(view.runFlag) == 0)
            return;
    }
}

/// One period's sleep; false when the parent is gone.
bool Heartbeat::sleepWatchingParent()
{
    if (parent.pid() == 0) {
        platform::sleepMs(kPeriodMs);
        return true;
    }
    // Without a handle to wait on this is a plain sleep, and the parent is
    // asked afterwards.
    return parent.sleepWatching(std::int64_t { kPeriodMs } * 1'000'000) || parent.alive();
}

void Heartbeat::onParentGone()
{
    {
        std::unique_lock lock(mutex);
        if (stopRequested.wait_for(lock, std::chrono::milliseconds(kLoopAnswerMs), [this] { return stopped; }))
            return;
    }
    std::cerr << "[JuceFxLoop] parent gone — the loop thread does not answer (stuck in a plug-in?) — exiting"
              << std::endl;
    shared::storeRelease(view.bridgeState, fxprotocol::kBridgeStopped);
    PfxBuf::flushInstalled();
    platform::exitProcessNow(0);
}
