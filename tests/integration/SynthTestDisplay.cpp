/*
 * Starts an Xvfb server and talks to it over one Xlib connection, which the other methods share.
 * The constructor finds the program, launches it and connects; if any of these fails the
 * connection stays null, and the queries then answer with nothing. `windowsOf` yields the window
 * ids that the remaining methods take. Such a window may vanish between two calls, so X errors are
 * ignored and each query checks its own return value.
 */
#include "SynthTestDisplay.h"

#include "SynthTestFixture.h"
#include "TestEnvironment.h"
#include "XvfbSession.h"

#include "platform/ChildProcess.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <filesystem>

namespace synthtest {

// Members are destroyed in reverse order, so the process object goes before the folder that holds
// its log files.
struct VirtualDisplay::Server {
    fixtures::TempDir dir;
    std::unique_ptr<platform::ChildProcess> process;
};

namespace {

Display* asDisplay(void* connection) { return static_cast<Display*>(connection); }

// Windows come and go while the test looks at them; a query about one that
// has just gone is answered with nothing instead of ending the test.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

std::string xvfbProgram()
{
    for (const char* path : { "/usr/bin/Xvfb", "/usr/local/bin/Xvfb" }) {
        if (std::filesystem::exists(path))
            return path;
    }
    return {};
}

} // namespace

VirtualDisplay::VirtualDisplay()
    : server(std::make_unique<Server>())
{
    const std::string program = xvfbProgram();
    if (program.empty())
        return;
    std::string error;
    server->process = fixtures::startXvfb(program, { "-nolisten", "tcp", "-screen", "0", "1024x768x24" },
        { server->dir.file("xvfb.out"), server->dir.file("xvfb.log") }, displayName, error);
    if (!server->process)
        return;
    // Xlib's default handler ends the program on an X error. The replacement applies to the whole
    // process, not only to this connection.
    XSetErrorHandler(ignoreXError);
    connection = XOpenDisplay(displayName.c_str());
    if (connection == nullptr)
        displayName.clear();
}

// The connection is closed in the body, before the `server` member is destroyed and with it the
// process object.
VirtualDisplay::~VirtualDisplay()
{
    if (connection != nullptr)
        XCloseDisplay(asDisplay(connection));
}

std::vector<unsigned long> VirtualDisplay::windowsOf(std::uint32_t pid) const
{
    std::vector<unsigned long> found;
    if (connection == nullptr)
        return found;
    Display* display = asDisplay(connection);
    Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = DefaultRootWindow(display);
    Window rootOut = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // Sends what is buffered and waits until the server has handled it, before the window list is
    // read.
    XSync(display, False);
    if (XQueryTree(display, root, &rootOut, &parent, &children, &count) == 0)
        return found;
    for (unsigned i = 0; i < count; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long rest = 0;
        unsigned char* data = nullptr;
        // Asks for one 32-bit item and leaves the property in place. A window without the property
        // gives null data and is passed over.
        if (XGetWindowProperty(
                display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &rest, &data)
                == Success
            && data != nullptr) {
            // Xlib hands out 32-bit items as an array of `long`, which is 8 bytes on 64-bit Linux,
            // so the value is read at that width and then narrowed.
            if (items == 1 && static_cast<std::uint32_t>(*reinterpret_cast<unsigned long*>(data)) == pid)
                found.push_back(children[i]);
            XFree(data);
        }
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

std::string VirtualDisplay::className(unsigned long window) const
{
    XClassHint hint {};
    if (connection == nullptr || XGetClassHint(asDisplay(connection), window, &hint) == 0)
        return {};
    std::string name = hint.res_class != nullptr ? hint.res_class : "";
    // Xlib allocated both strings, so both are freed, and only after the class has been copied.
    XFree(hint.res_name);
    XFree(hint.res_class);
    return name;
}

std::string VirtualDisplay::title(unsigned long window) const
{
    char* name = nullptr;
    if (connection == nullptr || XFetchName(asDisplay(connection), window, &name) == 0 || name == nullptr)
        return {};
    std::string text = name;
    XFree(name);
    return text;
}

bool VirtualDisplay::mapped(unsigned long window) const
{
    XWindowAttributes attributes {};
    if (connection == nullptr || XGetWindowAttributes(asDisplay(connection), window, &attributes) == 0)
        return false;
    // A window that is mapped under an unmapped parent is unviewable, not unmapped, and counts as
    // mapped here.
    return attributes.map_state != IsUnmapped;
}

void VirtualDisplay::requestClose(unsigned long window) const
{
    if (connection == nullptr)
        return;
    Display* display = asDisplay(connection);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    // No reply is awaited, so without the flush the event could stay in Xlib's buffer.
    XFlush(display);
}

} // namespace synthtest
