#include "synthcell/host/ParentWatchThread.h"

#include "platform/ProcessExit.h"
#include "synthcell/host/ExchangeBlockHandle.h"
#include "synthcell/host/HostLog.h"

#include <chrono>
#include <system_error>

namespace {

constexpr int kExitOk = 0;
// The longest single sleep on the parent's end; it ends as the parent does.
constexpr std::int64_t kWatchNs = 1'000'000'000;

} // namespace

ParentWatchThread::ParentWatchThread(std::uint32_t pid, std::unique_ptr<ExchangeBlockHandle>& h)
    : parentPid(pid)
    , handle(h)
    , parentEnd(pid)
{ }

ParentWatchThread::~ParentWatchThread() { stop(); }

bool ParentWatchThread::start()
{
    if (parentPid == 0)
        return true;
    try {
        thread = std::jthread([this](std::stop_token stop) { run(stop); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void ParentWatchThread::stop()
{
    if (!thread.joinable())
        return;
    thread.request_stop();
    parentEnd.stop();
    thread.join();
}

bool ParentWatchThread::sleep(std::stop_token& stop, int ms)
{
    std::unique_lock lock(mutex);
    // Returns early only when a stop is requested.
    wakeUp.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
    return !stop.stop_requested();
}

void ParentWatchThread::run(std::stop_token stop)
{
    using Woke = platform::ProcessEndWait::Woke;
    Woke woke = Woke::timedOut;
    while (woke == Woke::timedOut)
        woke = parentEnd.sleep(kWatchNs);
    if (woke == Woke::stopped)
        return;
    // The main loop sees the end too and shuts down; it stops this thread as
    // its last step.
    if (sleep(stop, kAnswerMs))
        endWithoutMainThread();
}

void ParentWatchThread::endWithoutMainThread() noexcept
{
    hostLogFlushed("[synthcell] parent gone, main loop not answering - exiting\n");
    removeExchangeBlockName(handle);
    platform::exitProcessNow(kExitOk);
}
