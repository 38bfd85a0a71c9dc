#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Queries and changes of top-level windows, whoever created them. Every
// function runs on the GUI thread of the process (the toolkit's message
// thread); a window that does not exist (any more) reads as empty, zero or
// false and is not changed.
namespace platform {

/// A native window: a window handle on Windows, an X window id on X11. 0 is none.
using WindowId = std::uintptr_t;

/// A rectangle in screen pixels; right and bottom are exclusive.
struct WindowRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int32_t width() const noexcept { return right - left; }
    std::int32_t height() const noexcept { return bottom - top; }
    bool operator==(const WindowRect&) const = default;
};

/// Extended-style bits, numbered as on Windows. On X11 the tool-window bit
/// stands for a utility window that skips the taskbar, the app-window bit
/// for a window that has a taskbar entry.
inline constexpr std::uint32_t kExStyleToolWindow = 0x00000080;
inline constexpr std::uint32_t kExStyleAppWindow = 0x00040000;

std::uint32_t windowExtendedStyle(WindowId window);
void setWindowExtendedStyle(WindowId window, std::uint32_t style);

/// The window that owns `window` (stays above it and follows it when it is
/// minimised): the owner handle on Windows, WM_TRANSIENT_FOR on X11.
WindowId windowOwner(WindowId window);

struct OwnerChange {
    WindowId previous = 0; ///< the owner before the change
    std::uint32_t error = 0; ///< the system's error code, 0 on success
};
OwnerChange setWindowOwner(WindowId window, WindowId owner);

/// The outer rectangle (frame included) in screen coordinates; none when
/// the window cannot be read.
std::optional<WindowRect> windowRect(WindowId window);

/// The outer rectangle of `window` around a client area of `width` × `height`
/// at (0, 0), for its current styles or window-manager frame.
std::optional<WindowRect> outerRectForClient(WindowId window, std::int32_t width, std::int32_t height);

/// Puts the outer top-left corner at (x, y) with the given outer size, at the
/// top of the z-order, without activating the window and without changing
/// whether it is shown.
void placeWindow(WindowId window, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

/// Shown (a minimised window counts as shown).
bool windowVisible(WindowId window);
bool windowMinimised(WindowId window);
/// A child window (WS_CHILD) rather than a top-level one.
bool windowIsChild(WindowId window);
/// The parent, or for a top-level window its owner; 0 when none.
WindowId windowParent(WindowId window);
std::uint32_t windowProcessId(WindowId window);

/// The window class (X11: the class part of WM_CLASS) and the title, UTF-8,
/// cut to `bufferChars` − 1 characters as a buffer of that size would hold.
std::string windowClassName(WindowId window, std::size_t bufferChars);
std::string windowTitle(WindowId window, std::size_t bufferChars);

/// The top-level windows of the desktop in the system's order (Windows:
/// EnumWindows; X11: the window manager's client list).
std::vector<WindowId> topLevelWindows();

} // namespace platform
