// Stands in for the workstation on Windows: built as "tidewell-daw.exe", it
// shows a large splash-like window of another class and then its main window
// of the class "Tauri Window", and runs until the main window is closed (at
// most a minute), so that the editor hosts find and own their windows by it.
#include <windows.h>

namespace {

constexpr UINT_PTR kLifetimeTimer = 1;
constexpr UINT kLifetimeMs = 60000;

LRESULT CALLBACK mainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

HWND createWindow(const char* className, const char* title, WNDPROC procedure, int width, int height)
{
    WNDCLASSEXA windowClass {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassExA(&windowClass);
    HWND window = CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW, 40, 40, width, height, nullptr, nullptr,
        GetModuleHandleA(nullptr), nullptr);
    if (window != nullptr)
        ShowWindow(window, SW_SHOW);
    return window;
}

} // namespace

int main()
{
    // The larger window comes first: the main window is told by its class.
    if (createWindow("TidewellSplash", "Tidewell", DefWindowProcA, 1400, 900) == nullptr)
        return 1;
    HWND main = createWindow("Tauri Window", "Tidewell", mainWindowProcedure, 1280, 800);
    if (main == nullptr)
        return 1;
    SetTimer(main, kLifetimeTimer, kLifetimeMs, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
