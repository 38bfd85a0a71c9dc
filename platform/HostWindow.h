#pragma once

namespace platform {

/// A native top-level window: a window handle on Windows, an X11 window id elsewhere.
using WindowHandle = void*;

/// What happens to host windows, called on the thread that pumps the messages.
/// `closeRequested` answers the close box (the window stays unless the handler
/// destroys it); `destroyed` runs while a window is being destroyed.
struct HostWindowHandlers {
    void (*closeRequested)(WindowHandle window) = nullptr;
    void (*destroyed)(WindowHandle window) = nullptr;
};

/// Sets the handlers for every host window of the process.
void setHostWindowHandlers(const HostWindowHandlers& handlers) noexcept;

/// Registers the window class `className` (a failed registration, for example
/// because the class exists, is ignored) and creates one hidden, overlapped
/// top-level window at (0, 0). Null when the window cannot be created.
WindowHandle createHostWindow(const char* className, const char* title, int width, int height) noexcept;

/// Destroys the window; the `destroyed` handler runs before this returns.
void destroyHostWindow(WindowHandle window) noexcept;

void showHostWindow(WindowHandle window) noexcept;
void hideHostWindow(WindowHandle window) noexcept;

/// Brings the window above the others and gives it the foreground.
void raiseHostWindow(WindowHandle window) noexcept;

/// Whether `window` is an existing window, whoever created it.
bool windowExists(WindowHandle window) noexcept;

/// Sizes the window so that its client area is `width` × `height` (on Windows
/// the frame of an overlapped window comes on top), without moving,
/// restacking or activating it.
void fitHostWindowToClient(WindowHandle window, int width, int height) noexcept;

/// Dispatches every pending message of the calling thread's windows.
void pumpHostMessages() noexcept;

} // namespace platform
