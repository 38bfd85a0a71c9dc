#pragma once

namespace platform {

/// Hands the GUI toolkit the window-system events that its client library
/// has already read from the connection but that nobody dispatched, because
/// the toolkit waits only for the connection to become readable. Also gives
/// the plug-ins' registered descriptors a turn. Call often (every 10–20 ms)
/// on the toolkit's message thread; does nothing where events cannot stall.
void dispatchQueuedGuiEvents() noexcept;

} // namespace platform
