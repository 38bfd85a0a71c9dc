#include "platform/NativeWindow.h"

#include "platform/Clock.h"
#include "platform/posix/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <optional>

// X11 side: the window manager's hints stand in for the Win32 styles. The
// taskbar button is _NET_WM_STATE_SKIP_TASKBAR with the utility window type,
// the owner is WM_TRANSIENT_FOR, and outer sizes include _NET_FRAME_EXTENTS.
namespace platform {

namespace {

using namespace platform::x11;

constexpr long kIconicState = 3;

struct FrameExtents {
    long left = 0, right = 0, top = 0, bottom = 0;
};

Window toXid(WindowId window) { return static_cast<Window>(window); }

Window rootOf(Display* display) { return DefaultRootWindow(display); }

constexpr long kNormalState = 1;

long wmState(Display* display, Window window)
{
    auto state = longProperty(display, window, "WM_STATE", atom(display, "WM_STATE"));
    return state.empty() ? 0 : static_cast<long>(state[0]);
}

// The window manager has the window (normal or iconic, not withdrawn), so
// its state changes go through it.
bool isManaged(Display* display, Window window)
{
    long state = wmState(display, window);
    return state == kNormalState || state == kIconicState;
}

bool isMapped(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return false;
    return attributes.map_state != IsUnmapped;
}

bool windowManagerSupports(Display* display, const char* name)
{
    auto supported = longProperty(display, rootOf(display), "_NET_SUPPORTED", XA_ATOM);
    return containsAtom(supported, atom(display, name));
}

std::optional<FrameExtents> readExtents(Display* display, Window window)
{
    auto values = longProperty(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (values.size() < 4)
        return std::nullopt;
    return FrameExtents { static_cast<long>(values[0]), static_cast<long>(values[1]), static_cast<long>(values[2]),
        static_cast<long>(values[3]) };
}

void sendToRoot(Display* display, Window window, const char* message, const long (&data)[5])
{
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(display, message);
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i)
        event.xclient.data.l[i] = data[i];
    XSendEvent(display, rootOf(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// The frame the window manager puts around the window. A window it has not
// framed yet is asked for (_NET_REQUEST_FRAME_EXTENTS) and briefly waited for,
// so that a window is placed with its real outer size before it is shown.
// None while the frame is not known: a managed window whose manager has not
// (yet) set the property again after the window was mapped anew, or no answer
// in time. A manager that cannot tell frames has none to tell: zero.
std::optional<FrameExtents> frameExtents(Display* display, Window window)
{
    if (auto extents = readExtents(display, window))
        return *extents;
    if (!windowManagerSupports(display, "_NET_REQUEST_FRAME_EXTENTS"))
        return FrameExtents {};
    if (isManaged(display, window))
        return std::nullopt;
    sendToRoot(display, window, "_NET_REQUEST_FRAME_EXTENTS", { 0, 0, 0, 0, 0 });
    XSync(display, False);
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (auto extents = readExtents(display, window))
            return *extents;
        sleepMs(5);
    }
    return std::nullopt;
}

void changeAtoms(Display* display, Window window, const char* property, const std::vector<unsigned long>& atoms)
{
    XChangeProperty(display, window, atom(display, property), XA_ATOM, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

// Adds or removes taskbar and pager skipping: straight in the property while
// the window manager does not manage the window (it reads the property when
// the window is mapped), otherwise by asking it.
void setSkipTaskbar(Display* display, Window window, bool skip)
{
    Atom skipTaskbar = atom(display, "_NET_WM_STATE_SKIP_TASKBAR");
    Atom skipPager = atom(display, "_NET_WM_STATE_SKIP_PAGER");
    if (isManaged(display, window)) {
        long action = skip ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
        sendToRoot(display, window, "_NET_WM_STATE",
            { action, static_cast<long>(skipTaskbar), static_cast<long>(skipPager), 1, 0 });
        return;
    }
    auto state = longProperty(display, window, "_NET_WM_STATE", XA_ATOM);
    std::erase_if(state, [&](unsigned long a) { return a == skipTaskbar || a == skipPager; });
    if (skip) {
        state.push_back(skipTaskbar);
        state.push_back(skipPager);
    }
    changeAtoms(display, window, "_NET_WM_STATE", state);
}

} // namespace

std::uint32_t windowExtendedStyle(WindowId window)
{
    Display* display = guiDisplay();
    if (display == nullptr || window == 0)
        return 0;
    ErrorTrap trap(display);
    auto state = longProperty(display, toXid(window), "_NET_WM_STATE", XA_ATOM);
    auto types = longProperty(display, toXid(window), "_NET_WM_WINDOW_TYPE", XA_ATOM);
    bool skip = containsAtom(state, atom(display, "_NET_WM_STATE_SKIP_TASKBAR"));
    bool utility = containsAtom(types, atom(display, "_NET_WM_WINDOW_TYPE_UTILITY"));
    std::uint32_t style = 0;
    if (skip && utility)
        style |= kExStyleToolWindow;
    if (!skip)
        style |= kExStyleAppWindow;
    return trap.sync() == 0 ? style : 0;
}

void setWindowExtendedStyle(WindowId window, std::uint32_t style)
{
    Display* display = guiDisplay();
    if (display == nullptr || window == 0)
        return;
    bool tool = (style & kExStyleToolWindow) != 0;
    bool skip = tool && (style & kExStyleAppWindow) == 0;
    ErrorTrap trap(display);
    Atom type = atom(display, tool ? "_NET_WM_WINDOW_TYPE_UTILITY" : "_NET_WM_WINDOW_TYPE_NORMAL");
    changeAtoms(display, toXid(window), "_NET_WM_WINDOW_TYPE", { type });
    setSkipTaskbar(display, toXid(window), skip);
    trap.sync();
}

WindowId windowOwner(WindowId window)
{
    Display* display = guiDisplay();
    if (display == nullptr || window == 0)
        return 0;
    ErrorTrap trap(display);
    Window owner = None;
    if (!XGetTransientForHint(display, toXid(window), &owner))
        owner = None;
    return trap.sync() == 0 ? static_cast<WindowId>(owner) : 0;
}

OwnerChange setWindowOwner(WindowId window, WindowId owner)
{
    Display* display = guiDisplay();
    if (display == nullptr)
        return { 0, static_cast<std::uint32_t>(BadAccess) };
    OwnerChange change;
    change.previous = windowOwner(window);
    ErrorTrap trap(display);
    XSetTransientForHint(display, toXid(window), toXid(owner));
    change.error = static_cast<std::uint32_t>(trap.sync());
    return change;
}

std::optional<WindowRect> windowRect(WindowId window)
{
    Display* display = guiDisplay();
    if (display == nullptr || window == 0)
        return std::nullopt;
    ErrorTrap trap(display);
    Window root = None, child = None;
    int x = 0, y = 0, rootX = 0, rootY = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, toXid(window), &root, &x, &y, &width, &height, &border, &depth))
        return std::nullopt;
    if (!XTranslateCoordinates(display, toXid(window), root, 0, 0, &rootX, &rootY, &child))
        return std::nullopt;
    FrameExtents frame = readExtents(display, toXid(window)).value_or(FrameExtents {});
    if (trap.sync() != 0)
        return std::nullopt;
    return WindowRect { static_cast<std::int32_t>(rootX - frame.left), static_cast<std::int32_t>(rootY - frame.top),
        static_cast<std::int32_t>(rootX + static_cast<long>(width) + frame.right),
        static_cast<std::int32_t>(rootY + static_cast<long>(height) + frame.bottom) };
}

std::optional<WindowRect> outerRectForClient(WindowId window, std::int32_t width, std::int32_t height)
{
    Display* display = guiDisplay();
    if (display == nullptr || window == 0)
        return std::nullopt;
    ErrorTrap trap(display);
    FrameExtents frame = frameExtents(display, toXid(window)).value_or(FrameExtents {});
    if (trap.sync() != 0)
        return std::nullopt;
    return WindowRect { static_cast<std::int32_t>(-frame.left), static_cast<std::int32_t>(-frame.top),
        static_cast<std::int32_t>(width + frame.right), static_cast<std::int32_t>(height + frame.bottom) };
}

void placeWindow(WindowId window, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    Display* display = guiDisplay();
    if (display == nullptr || window == 0)
        return;
    ErrorTrap trap(display);
    // With the default north-west gravity the window manager puts the outer
    // top-left corner of the frame where the client asks for its own. While
    // the frame is not known the window is only moved: sized from a guessed
    // frame, the client would grow by the frame and never fit the anchor.
    if (auto frame = frameExtents(display, toXid(window))) {
        long clientWidth = std::max(1L, width - frame->left - frame->right);
        long clientHeight = std::max(1L, height - frame->top - frame->bottom);
        XMoveResizeWindow(
            display, toXid(window), x, y, static_cast<unsigned>(clientWidth), static_cast<unsigned>(clientHeight));
    } else {
        XMoveWindow(display, toXid(window), x, y);
    }
    XRaiseWindow(display, toXid(window));
    trap.sync();
}

bool windowVisible(WindowId window)
{
    Display* display = guiDisplay();
    if (display == nullptr || window == 0)
        return false;
    ErrorTrap trap(display);
    bool visible = isMapped(display, toXid(window)) || wmState(display, toXid(window)) == kIconicState;
    return trap.sync() == 0 && visible;
}

bool windowMinimised(WindowId window)
{
    Display* display = guiDisplay();
    if (display == nullptr || window == 0)
        return false;
    ErrorTrap trap(display);
    auto state = longProperty(display, toXid(window), "_NET_WM_STATE", XA_ATOM);
    bool minimised
        = wmState(display, toXid(window)) == kIconicState || containsAtom(state, atom(display, "_NET_WM_STATE_HIDDEN"));
    return trap.sync() == 0 && minimised;
}

// The windows asked about here are top-level; X11 has no child style bit.
bool windowIsChild(WindowId) { return false; }

WindowId windowParent(WindowId window) { return windowOwner(window); }

std::uint32_t windowProcessId(WindowId window)
{
    Display* display = guiDisplay();
    if (display == nullptr || window == 0)
        return 0;
    ErrorTrap trap(display);
    auto pid = longProperty(display, toXid(window), "_NET_WM_PID", XA_CARDINAL);
    if (trap.sync() != 0 || pid.empty())
        return 0;
    return static_cast<std::uint32_t>(pid[0]);
}

std::string windowClassName(WindowId window, std::size_t bufferChars)
{
    Display* display = guiDisplay();
    if (display == nullptr || window == 0 || bufferChars == 0)
        return {};
    ErrorTrap trap(display);
    XClassHint hint { nullptr, nullptr };
    std::string name;
    if (XGetClassHint(display, toXid(window), &hint)) {
        if (hint.res_class != nullptr)
            name = hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    if (trap.sync() != 0)
        return {};
    name.resize(std::min(name.size(), bufferChars - 1));
    return name;
}

std::string windowTitle(WindowId window, std::size_t bufferChars)
{
    Display* display = guiDisplay();
    if (display == nullptr || window == 0 || bufferChars == 0)
        return {};
    ErrorTrap trap(display);
    std::string title = textProperty(display, toXid(window), "_NET_WM_NAME");
    if (title.empty())
        title = textProperty(display, toXid(window), "WM_NAME");
    if (trap.sync() != 0)
        return {};
    title.resize(std::min(title.size(), bufferChars - 1));
    return title;
}

std::vector<WindowId> topLevelWindows()
{
    Display* display = guiDisplay();
    if (display == nullptr)
        return {};
    ErrorTrap trap(display);
    std::vector<WindowId> windows;
    auto clients = longProperty(display, rootOf(display), "_NET_CLIENT_LIST", XA_WINDOW);
    if (!clients.empty()) {
        windows.assign(clients.begin(), clients.end());
        return windows;
    }
    // Without a window manager the root's children are the top-level windows.
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, rootOf(display), &root, &parent, &children, &count)) {
        windows.assign(children, children + count);
        XFree(children);
    }
    return windows;
}

} // namespace platform
