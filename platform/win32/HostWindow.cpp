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
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(hwnd);
    BringWindowToTop(hwnd);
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
