/*
 * Runs a thread that adds one to a shared word every 100 ms, so a reader of the word can tell that
 * the process is running. The destructor stops it, so the word must outlive this object.
 */
#include "synthcell/host/HeartbeatThread.h"

#include "synthcell/host/InstrumentExchangeBlock.h"

#include <chrono>
#include <system_error>

HeartbeatThread::HeartbeatThread(std::uint32_t& word)
    : counter(word)
{ }

HeartbeatThread::~HeartbeatThread() { stop(); }

bool HeartbeatThread::start()
{
    try {
        thread = std::jthread([this](std::stop_token stop) { run(stop); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void HeartbeatThread::stop()
{
    // Makes stop() harmless before start(), after a failed start and when called twice.
    if (!thread.joinable())
        return;
    thread.request_stop();
    thread.join();
}

void HeartbeatThread::run(std::stop_token stop)
{
    // The mutex guards no data; the condition variable needs it for a wait that a stop request can
    // interrupt.
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
        // Returns early only when a stop is requested.
        wakeUp.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; });
        if (stop.stop_requested())
            break;
        // A separate load and store suffice because nothing else writes the word.
        auto beats = InstrumentExchangeBlock::loadRelaxed(counter);
        InstrumentExchangeBlock::storeRelaxed(counter, beats + 1);
    }
}
