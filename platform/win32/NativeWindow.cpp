/*
 * Queries and changes windows by an integer id that is the handle's own value. Each call asks the
 * system afresh, so nothing is cached here and a window may vanish between two calls. The two text
 * queries share one bounded reader, and the enumeration fills a vector through a callback.
 */
#include "platform/NativeWindow.h"

#include "platform/win32/WideText.h"

namespace platform {

namespace {

HWND toHwnd(WindowId window) { return reinterpret_cast<HWND>(window); }
WindowId toId(HWND window) { return reinterpret_cast<WindowId>(window); }

// Reads into a buffer of `bufferChars` UTF-16 units, terminator included, so at most one fewer
// come back: with 5, the title Mixer yields Mixe. A size of 0 or above 4096 gives an empty string,
// as do a failed read and an empty text.
std::string readText(std::size_t bufferChars, int (*read)(HWND, LPWSTR, int), HWND window)
{
    if (bufferChars == 0 || bufferChars > 4096)
        return {};
    std::wstring buffer(bufferChars, L'\0');
    int length = read(window, buffer.data(), static_cast<int>(bufferChars));
    if (length <= 0)
        return {};
    buffer.resize(static_cast<std::size_t>(length));
    return win32::narrow(buffer);
}

int readClassName(HWND window, LPWSTR buffer, int size) { return GetClassNameW(window, buffer, size); }
int readTitle(HWND window, LPWSTR buffer, int size) { return GetWindowTextW(window, buffer, size); }

BOOL CALLBACK collectWindow(HWND window, LPARAM list)
{
    // `list` is the address of the caller's local vector, still alive here because EnumWindows
    // returns only after the last callback.
    reinterpret_cast<std::vector<WindowId>*>(list)->push_back(toId(window));
    return TRUE;
}

} // namespace

std::uint32_t windowExtendedStyle(WindowId window)
{
    return static_cast<std::uint32_t>(GetWindowLongPtrA(toHwnd(window), GWL_EXSTYLE));
}

void setWindowExtendedStyle(WindowId window, std::uint32_t style)
{
    SetWindowLongPtrA(toHwnd(window), GWL_EXSTYLE, static_cast<LONG_PTR>(style));
}

WindowId windowOwner(WindowId window)
{
    return static_cast<WindowId>(GetWindowLongPtrA(toHwnd(window), GWLP_HWNDPARENT));
}

OwnerChange setWindowOwner(WindowId window, WindowId owner)
{
    // SetWindowLongPtrA returns 0 both on failure and when there was no owner before. Clearing the
    // error first lets a caller tell the two apart: previous 0 with error 0 is a success.
    SetLastError(0);
    LONG_PTR previous = SetWindowLongPtrA(toHwnd(window), GWLP_HWNDPARENT, static_cast<LONG_PTR>(owner));
    DWORD error = GetLastError();
    return { static_cast<WindowId>(previous), static_cast<std::uint32_t>(error) };
}

std::optional<WindowRect> windowRect(WindowId window)
{
    RECT rect;
    if (!GetWindowRect(toHwnd(window), &rect))
        return std::nullopt;
    return WindowRect { rect.left, rect.top, rect.right, rect.bottom };
}

std::optional<WindowRect> outerRectForClient(WindowId window, std::int32_t width, std::int32_t height)
{
    HWND hwnd = toHwnd(window);
    // The client area is placed at 0, 0 and grows outwards by the frame, so left and top can be
    // negative. The window itself is not moved.
    RECT rect { 0, 0, width, height };
    auto style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
    auto exStyle = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_EXSTYLE));
    if (!AdjustWindowRectEx(&rect, style, FALSE, exStyle))
        return std::nullopt;
    return WindowRect { rect.left, rect.top, rect.right, rect.bottom };
}

void placeWindow(WindowId window, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    // A null insert-after handle with no SWP_NOZORDER puts the window on top.
    SetWindowPos(toHwnd(window), nullptr, x, y, width, height, SWP_NOACTIVATE);
}

bool windowVisible(WindowId window) { return IsWindowVisible(toHwnd(window)) != 0; }
bool windowMinimised(WindowId window) { return IsIconic(toHwnd(window)) != 0; }

bool windowIsChild(WindowId window) { return (GetWindowLongPtrA(toHwnd(window), GWL_STYLE) & WS_CHILD) != 0; }

WindowId windowParent(WindowId window) { return toId(GetParent(toHwnd(window))); }

std::uint32_t windowProcessId(WindowId window)
{
    // Stays 0 when the window no longer exists.
    DWORD pid = 0;
    GetWindowThreadProcessId(toHwnd(window), &pid);
    return static_cast<std::uint32_t>(pid);
}

std::string windowClassName(WindowId window, std::size_t bufferChars)
{
    return readText(bufferChars, readClassName, toHwnd(window));
}

std::string windowTitle(WindowId window, std::size_t bufferChars)
{
    return readText(bufferChars, readTitle, toHwnd(window));
}

std::vector<WindowId> topLevelWindows()
{
    std::vector<WindowId> windows;
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

} // namespace platform
