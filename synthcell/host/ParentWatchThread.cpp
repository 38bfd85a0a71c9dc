#include "synthcell/host/ParentWatchThread.h"

#include "platform/ProcessExit.h"
#include "platform/ProcessWatch.h"
#include "synthcell/host/ExchangeBlockHandle.h"
#include "synthcell/host/HostLog.h"

#include <chrono>
#include <system_error>

namespace {

constexpr int kExitOk = 0;
// How often the parent is looked at; the main loop itself notices at once.
constexpr int kLookMs = 50;

} // namespace

ParentWatchThread::ParentWatchThread(std::uint32_t pid, std::unique_ptr<ExchangeBlockHandle>& h)
    : parentPid(pid)
    , handle(h)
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
    platform::ProcessWatch parent(parentPid);
    while (sleep(stop, kLookMs)) {
        if (parent.alive())
            continue;
        // The main loop has seen it too and is ending; it stops this thread
        // as its last step.
        if (sleep(stop, kAnswerMs))
            endWithoutMainThread();
        return;
    }
}

void ParentWatchThread::endWithoutMainThread() noexcept
{
    hostLogFlushed("[synthcell] parent gone, main loop not answering - exiting\n");
    removeExchangeBlockName(handle);
    platform::exitProcessNow(kExitOk);
}
