#include "platform/GuiToolkit.h"

#include <X11/Xlib.h>
#include <bitset>
#include <iostream>
#include <mutex>

namespace platform {

namespace {

// Kinds of error already logged, by error code and request code (8 bits each).
std::mutex loggedMutex;
std::bitset<256 * 256> loggedKinds;

bool firstOfItsKind(const XErrorEvent& event)
{
    std::size_t kind = static_cast<std::size_t>(event.error_code) * 256 + event.request_code;
    std::lock_guard lock(loggedMutex);
    if (loggedKinds.test(kind))
        return false;
    loggedKinds.set(kind);
    return true;
}

// Through the error stream, so that a program's log prefix applies. Each kind
// once: a server without some window manager support answers the same
// request with the same error on every tick.
int logXError(Display*, XErrorEvent* event)
{
    if (event != nullptr && firstOfItsKind(*event))
        std::cerr << "[x11] error code=" << static_cast<int>(event->error_code)
                  << " request=" << static_cast<int>(event->request_code) << std::endl;
    return 0;
}

int logXIoError(Display*)
{
    std::cerr << "[x11] display connection lost" << std::endl;
    return 0;
}

} // namespace

void prepareGuiToolkit() noexcept
{
    static bool done = false;
    if (done)
        return;
    done = true;
    XInitThreads();
    XSetErrorHandler(logXError);
    XSetIOErrorHandler(logXIoError);
}

} // namespace platform
