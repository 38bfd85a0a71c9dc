#pragma once

namespace platform {

/// Ends the process at once with `code`, after flushing the standard
/// streams. No destructors, exit handlers or library unload notifications
/// run, so a thread that is stuck inside plug-in code cannot hold the end up
/// or be pulled out from under. Any thread; never returns.
[[noreturn]] void exitProcessNow(int code) noexcept;

} // namespace platform
