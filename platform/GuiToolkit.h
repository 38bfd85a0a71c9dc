#pragma once

namespace platform {

/// Prepares the window system for a GUI toolkit running on a thread of its
/// own: thread-safe display access, and an error handler that logs instead of
/// ending the process. Call once, before the toolkit starts.
void prepareGuiToolkit() noexcept;

} // namespace platform
