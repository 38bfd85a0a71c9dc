#pragma once

#include <vector>

namespace platform {

/// Hands the GUI toolkit the window-system events that its client library
/// has already read from the connection but that nobody dispatched, because
/// the toolkit waits only for the connection to become readable, and gives
/// the plug-ins' registered descriptors a turn for the same reason. Create it
/// on the toolkit's message thread once the toolkit is initialised (the
/// descriptors the toolkit has registered by then are its own and are left
/// alone), and call dispatchQueued there often (every 10–20 ms). Does nothing
/// where events cannot stall.
class GuiEventPump {
public:
    GuiEventPump();
    void dispatchQueued() noexcept;

    /// Dispatches the toolkit's pending messages and events, at most `limit`,
    /// without waiting; true when there was any. Message thread only.
    static bool dispatchPending(int limit) noexcept;

    /// Sleeps up to `timeoutMs` until the toolkit has something to dispatch:
    /// one of its descriptors (the window-system connection, its message
    /// queue, a plug-in's) is readable, an event is queued already, or (on
    /// Windows) a message arrived. Message thread only.
    static void waitForEvents(int timeoutMs) noexcept;

private:
    std::vector<int> toolkitDescriptors;
};

} // namespace platform
