/*
 * Creates and drives plain top-level Win32 windows whose close and destroy events go to callbacks.
 * One set of handlers serves every window created here, since the window procedure reads them from
 * a file-wide variable. The events reach that procedure on the thread that created the window,
 * when it pumps its messages or destroys the window.
 */
#include "platform/HostWindow.h"

#include <windows.h>

namespace platform {

namespace {

HostWindowHandlers handlers;

LRESULT CALLBACK hostWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        if (handlers.closeRequested != nullptr) {
            handlers.closeRequested(window);
            // Returning 0 keeps DefWindowProcA from destroying the window, so the handler decides;
            // without a handler, the default processing destroys it.
            return 0;
        }
        break;
    case WM_DESTROY:
        if (handlers.destroyed != nullptr)
            handlers.destroyed(window);
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND toHwnd(WindowHandle window) { return static_cast<HWND>(window); }

} // namespace

void setHostWindowHandlers(const HostWindowHandlers& newHandlers) noexcept { handlers = newHandlers; }

WindowHandle createHostWindow(const char* className, const char* title, int width, int height) noexcept
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass {};
    windowClass.cbSize = sizeof(WNDCLASSEXA);
    windowClass.style = 0;
    windowClass.lpfnWndProc = hostWindowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className;
    RegisterClassExA(&windowClass); // fails harmlessly once the class exists
    HWND window = CreateWindowExA(
        0, className, title, WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr, nullptr, instance, nullptr);
    return window;
}

void destroyHostWindow(WindowHandle window) noexcept { DestroyWindow(toHwnd(window)); }

void showHostWindow(WindowHandle window) noexcept { ShowWindow(toHwnd(window), SW_SHOW); }

void hideHostWindow(WindowHandle window) noexcept { ShowWindow(toHwnd(window), SW_HIDE); }

void raiseHostWindow(WindowHandle window) noexcept
{
    HWND hwnd = toHwnd(window);
    // Topmost and then not topmost lifts the window above the other ordinary windows without
    // leaving it pinned there.
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(hwnd);
    BringWindowToTop(hwnd);
}

bool windowExists(WindowHandle window) noexcept { return window != nullptr && IsWindow(toHwnd(window)) != 0; }

void fitHostWindowToClient(WindowHandle window, int width, int height) noexcept
{
    if (width < 1 || height < 1)
        return;
    RECT rect { 0, 0, width, height };
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    // The adjusted rectangle can start at negative coordinates, so the differences give the outer
    // size: if 800 by 600 becomes -8, -31, 808, 608, the window is made 816 by 639.
    SetWindowPos(toHwnd(window), nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void pumpHostMessages() noexcept
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace platform
