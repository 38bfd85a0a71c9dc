/*
 * Makes Xlib log protocol errors to stderr instead of ending the process; a lost connection still
 * ends it by default once the handler returns. XInitThreads goes first, before other Xlib calls.
 */
#include "platform/GuiToolkit.h"

#include <X11/Xlib.h>
#include <cstdio>

namespace platform {

namespace {

int logXError(Display*, XErrorEvent* event)
{
    std::fprintf(stderr, "[x11] error code=%d request=%d\n", event->error_code, event->request_code);
    return 0;
}

int logXIoError(Display*)
{
    std::fprintf(stderr, "[x11] display connection lost\n");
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
