/*
 * Keeps plain top-level X11 windows on a display connection of their own. session() opens it on
 * first use, and without a display the window functions do nothing or return null or false. Events
 * are handled only while pumpHostMessages runs, which passes close requests and destructions to
 * the registered handlers. liveWindows holds the windows whose end has not been reported yet, so
 * each is reported at most once. The shared state has no lock, so calls belong on one thread.
 */
#include "platform/HostWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// One display connection for the process's host windows, opened on first use
// and kept until the process ends.
struct X11Session {
    Display* display = nullptr;
    Atom protocols = None;
    Atom deleteWindow = None;
    Atom wmPid = None;
    Atom activeWindow = None;
    Atom wmState = None;
    Atom wmStateAbove = None;
    std::vector<Window> liveWindows;
};

HostWindowHandlers handlers;

int ignoreXError(Display*, XErrorEvent*) { return 0; }

X11Session* session()
{
    static X11Session instance;
    static bool tried = false;
    if (!tried) {
        // Set before the attempt, so a failed open is not retried and later calls return null.
        tried = true;
        instance.display = XOpenDisplay(nullptr);
        if (instance.display != nullptr) {
            // Xlib has one error handler per process, so this replaces any earlier one and covers
            // other connections too. Under Xlib's default handler, a request on a window already
            // gone would end the process.
            XSetErrorHandler(ignoreXError);
            instance.protocols = XInternAtom(instance.display, "WM_PROTOCOLS", False);
            instance.deleteWindow = XInternAtom(instance.display, "WM_DELETE_WINDOW", False);
            instance.wmPid = XInternAtom(instance.display, "_NET_WM_PID", False);
            instance.activeWindow = XInternAtom(instance.display, "_NET_ACTIVE_WINDOW", False);
            instance.wmState = XInternAtom(instance.display, "_NET_WM_STATE", False);
            instance.wmStateAbove = XInternAtom(instance.display, "_NET_WM_STATE_ABOVE", False);
        }
    }
    return instance.display != nullptr ? &instance : nullptr;
}

// The handle is the X11 id carried in a pointer and must not be dereferenced; None (0) corresponds
// to null.
Window toWindow(WindowHandle window) { return static_cast<Window>(reinterpret_cast<std::uintptr_t>(window)); }
WindowHandle toHandle(Window window) { return reinterpret_cast<WindowHandle>(static_cast<std::uintptr_t>(window)); }

bool forget(X11Session& x, Window window)
{
    auto found = std::find(x.liveWindows.begin(), x.liveWindows.end(), window);
    if (found == x.liveWindows.end())
        return false;
    x.liveWindows.erase(found);
    return true;
}

// A message to the window manager about `window`, as the EWMH describes it.
void sendToRoot(X11Session& x, Window window, Atom type, std::initializer_list<long> data)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    int i = 0;
    for (long value : data)
        event.xclient.data.l[i++] = value;
    // The window manager selects these masks on the root window, which is how the message reaches
    // it.
    XSendEvent(
        x.display, DefaultRootWindow(x.display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void dispatch(X11Session& x, const XEvent& event)
{
    // The close button only sends this message; the window stays until someone destroys it.
    if (event.type == ClientMessage && static_cast<Atom>(event.xclient.message_type) == x.protocols
        && static_cast<Atom>(event.xclient.data.l[0]) == x.deleteWindow) {
        WindowHandle window = toHandle(event.xclient.window);
        if (handlers.closeRequested != nullptr)
            handlers.closeRequested(window);
        else
            destroyHostWindow(window);
    } else if (event.type == DestroyNotify && forget(x, event.xdestroywindow.window)) {
        if (handlers.destroyed != nullptr)
            handlers.destroyed(toHandle(event.xdestroywindow.window));
    }
}

} // namespace

void setHostWindowHandlers(const HostWindowHandlers& newHandlers) noexcept { handlers = newHandlers; }

// The window starts unmapped and appears only after showHostWindow. className must not be null,
// since a std::string is built from it.
WindowHandle createHostWindow(const char* className, const char* title, int width, int height) noexcept
{
    X11Session* x = session();
    if (x == nullptr)
        return nullptr;
    int screen = DefaultScreen(x->display);
    Window window = XCreateSimpleWindow(x->display, RootWindow(x->display, screen), 0, 0, static_cast<unsigned>(width),
        static_cast<unsigned>(height), 0, BlackPixel(x->display, screen), BlackPixel(x->display, screen));
    if (window == None)
        return nullptr;
    XStoreName(x->display, window, title);
    std::string resourceName = "synthcell";
    std::string resourceClass = className;
    XClassHint classHint { resourceName.data(), resourceClass.data() };
    XSetClassHint(x->display, window, &classHint);
    XSetWMProtocols(x->display, window, &x->deleteWindow, 1);
    // Xlib reads format 32 data as an array of long, even where long has 64 bits, so a pointer to
    // a plain pid_t would not do.
    long pid = static_cast<long>(getpid());
    XChangeProperty(
        x->display, window, x->wmPid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    // Brings the DestroyNotify that dispatch() relies on when something else destroys the window.
    XSelectInput(x->display, window, StructureNotifyMask);
    XFlush(x->display);
    x->liveWindows.push_back(window);
    return toHandle(window);
}

// Reports the destruction itself, without waiting for the server. Because the window is forgotten
// first, the DestroyNotify that follows finds no entry in dispatch() and is not reported again.
void destroyHostWindow(WindowHandle window) noexcept
{
    X11Session* x = session();
    if (x == nullptr || window == nullptr)
        return;
    Window id = toWindow(window);
    bool wasLive = forget(*x, id);
    XDestroyWindow(x->display, id);
    XFlush(x->display);
    if (wasLive && handlers.destroyed != nullptr)
        handlers.destroyed(window);
}

void showHostWindow(WindowHandle window) noexcept
{
    X11Session* x = session();
    if (x == nullptr || window == nullptr)
        return;
    XMapWindow(x->display, toWindow(window));
    XFlush(x->display);
}

void hideHostWindow(WindowHandle window) noexcept
{
    X11Session* x = session();
    if (x == nullptr || window == nullptr)
        return;
    // Unlike a plain unmap, this also sends the root a synthetic UnmapNotify, so the window
    // manager lets go of a window that is iconified and already unmapped.
    XWithdrawWindow(x->display, toWindow(window), DefaultScreen(x->display));
    XFlush(x->display);
}

void raiseHostWindow(WindowHandle window) noexcept
{
    X11Session* x = session();
    if (x == nullptr || window == nullptr)
        return;
    Window id = toWindow(window);
    constexpr long kRemove = 0;
    constexpr long kAdd = 1;
    constexpr long kFromApplication = 1;
    long above = static_cast<long>(x->wmStateAbove);
    // Above the others for a moment, then back to normal stacking, then active.
    sendToRoot(*x, id, x->wmState, { kAdd, above, 0, kFromApplication });
    sendToRoot(*x, id, x->wmState, { kRemove, above, 0, kFromApplication });
    sendToRoot(*x, id, x->activeWindow, { kFromApplication, CurrentTime, 0 });
    XRaiseWindow(x->display, id);
    XFlush(x->display);
}

bool windowExists(WindowHandle window) noexcept
{
    X11Session* x = session();
    if (x == nullptr || window == nullptr)
        return false;
    XWindowAttributes attributes;
    // Waits for the server's reply; a window already gone gives a BadWindow error, which the
    // handler swallows, and a result of 0.
    return XGetWindowAttributes(x->display, toWindow(window), &attributes) != 0;
}

void fitHostWindowToClient(WindowHandle window, int width, int height) noexcept
{
    X11Session* x = session();
    if (x == nullptr || window == nullptr || width < 1 || height < 1)
        return;
    // The window manager's frame lies outside the window itself.
    XResizeWindow(x->display, toWindow(window), static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(x->display);
}

void pumpHostMessages() noexcept
{
    X11Session* x = session();
    if (x == nullptr)
        return;
    // XPending reads what has arrived without blocking, whereas XNextEvent would wait on an empty
    // queue.
    while (XPending(x->display) > 0) {
        XEvent event;
        XNextEvent(x->display, &event);
        dispatch(*x, event);
    }
}

} // namespace platform
