#pragma once

namespace platform {

/// The kind of native window that plug-in editors are embedded in, as the
/// VST 3 interfaces name it: "HWND" on Windows, "X11EmbedWindowID" on X11
/// (the window id passed as the parent pointer).
const char* embedWindowType() noexcept;

} // namespace platform
