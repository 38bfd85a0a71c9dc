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

private:
    std::vector<int> toolkitDescriptors;
};

} // namespace platform
