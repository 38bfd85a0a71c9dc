/*
 * Ends the process once the display is gone. onLoss records the loss; on the main thread it then
 * cleans up and exits, while another thread waits for the main thread to do so and ends the
 * process itself after about 5 seconds. The object has to be created on the main thread, because
 * the constructor keeps the caller's thread id.
 */
#include "synthcell/host/DisplayLossShutdown.h"

#include "platform/Clock.h"
#include "platform/Com.h"
#include "platform/DisplayLoss.h"
#include "platform/ProcessExit.h"
#include "platform/Scheduling.h"
#include "synthcell/host/ExchangeBlockHandle.h"
#include "synthcell/host/HeartbeatThread.h"
#include "synthcell/host/HostLog.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kAwaitStepMs = 10;
constexpr int kAwaitSteps = 500;

std::atomic<DisplayLossShutdown*> active { nullptr };
std::atomic<bool> lost { false };

} // namespace

DisplayLossShutdown::DisplayLossShutdown(std::unique_ptr<ExchangeBlockHandle>& h, HeartbeatThread& beat)
    : handle(h)
    , heartbeat(beat)
    , mainThread(std::this_thread::get_id())
{
    // Set before install, which registers nothing while this is null.
    active = this;
    install();
}

DisplayLossShutdown::~DisplayLossShutdown()
{
    platform::onDisplayLoss(nullptr);
    active = nullptr;
}

void DisplayLossShutdown::install() noexcept
{
    if (active.load() != nullptr)
        platform::onDisplayLoss(&DisplayLossShutdown::onLoss);
}

bool DisplayLossShutdown::requested() noexcept { return lost.load(std::memory_order_acquire); }

void DisplayLossShutdown::onLoss() noexcept
{
    // Stored first, so that a main loop polling requested() can react while this thread waits
    // below.
    lost.store(true, std::memory_order_release);
    DisplayLossShutdown* self = active.load();
    if (self != nullptr && std::this_thread::get_id() == self->mainThread)
        self->finish();
    awaitTheEnd();
}

void DisplayLossShutdown::finish() noexcept
{
    hostLogFlushed("[synthcell] display gone - exiting\n");
    platform::endTimerResolution();
    platform::releaseComApartment();
    // The heartbeat is stopped before the exchange block is closed, so it does not run on past the
    // close.
    heartbeat.stop();
    closeExchangeBlock(handle);
    // Returning, or running the destructors, would call into the plug-in and
    // the window system's library with the connection gone.
    platform::exitProcessNow(kExitOk);
}

void DisplayLossShutdown::awaitTheEnd() noexcept
{
    for (int step = 0; step < kAwaitSteps; ++step)
        platform::sleepMs(kAwaitStepMs);
    // The main thread is held up inside a plug-in call: end without it.
    hostLogFlushed("[synthcell] display gone, main loop not answering - exiting\n");
    platform::exitProcessNow(kExitOk);
}
