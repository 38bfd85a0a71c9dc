#pragma once

#include <atomic>
#include <memory>
#include <thread>

class ExchangeBlockHandle;
class HeartbeatThread;

/// Ends synthcell in order when its window-system connection is lost (the X
/// server went away), where the window system would end it at once with exit
/// code 1 and leave the block behind: "[synthcell] display gone - exiting",
/// timer resolution and COM released, the heartbeat stopped, the exchange
/// block closed (a block synthcell created is removed), the output flushed,
/// exit code 0. The back-end is not destroyed: its editor lived on the lost
/// connection. The block is closed on the main thread; a loss met on another
/// thread (a plug-in's own) is handed to the main loop, which polls
/// `requested()`, and that thread waits for the end, at most 5 s.
/// One instance at a time, made on the main thread.
class DisplayLossShutdown {
public:
    DisplayLossShutdown(std::unique_ptr<ExchangeBlockHandle>& handle, HeartbeatThread& heartbeat);
    /// Gives the window system its default answer back.
    ~DisplayLossShutdown();
    DisplayLossShutdown(const DisplayLossShutdown&) = delete;
    DisplayLossShutdown& operator=(const DisplayLossShutdown&) = delete;

    /// Puts the handler in place, again after a plug-in may have set its own
    /// (when it opened its editor). Main thread.
    static void install() noexcept;

    /// True once another thread has met the loss; the main loop then leaves
    /// its pass and calls finish().
    static bool requested() noexcept;

    /// The shutdown itself; main thread; does not return.
    [[noreturn]] void finish() noexcept;

private:
    static void onLoss() noexcept;
    [[noreturn]] static void awaitTheEnd() noexcept;

    std::unique_ptr<ExchangeBlockHandle>& handle;
    HeartbeatThread& heartbeat;
    const std::thread::id mainThread;
};
