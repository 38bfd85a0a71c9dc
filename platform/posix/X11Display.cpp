/*
 * Gives window code a display connection, a scoped way to catch X errors, and readers for window
 * properties. Xlib has one error handler for the whole process, so each trap installs the same
 * static handler and finds its own state through a per-thread chain of active traps. Traps must
 * end in the reverse order of their creation, because each destructor restores the handler and
 * chain head it found.
 */
#include "platform/posix/X11Display.h"

// The toolkit's display lives in its window system object, declared only
// with the X headers enabled.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>

#include <atomic>

namespace platform::x11 {

namespace {

thread_local ErrorTrap* activeTrap = nullptr;
// The handler that was in place before the outermost trap; errors of other
// connections and threads go there.
std::atomic<XErrorHandler> forwardTo { nullptr };

} // namespace

Display* guiDisplay() noexcept
{
    if (auto* system = juce::XWindowSystem::getInstanceWithoutCreating()) {
        if (::Display* display = system->getDisplay())
            return display;
    }
    // Opened at most once and never closed here; a failed attempt leaves null for all later calls
    // that get this far.
    static Display* own = XOpenDisplay(nullptr);
    return own;
}

ErrorTrap::ErrorTrap(Display* display)
    : display(display)
{
    // Errors of earlier requests belong to whoever made them.
    XSync(display, False);
    previous = XSetErrorHandler(&ErrorTrap::handle);
    outer = activeTrap;
    activeTrap = this;
    // An inner trap finds handle() itself as the previous handler, so only the outermost one
    // records where to forward.
    if (outer == nullptr)
        forwardTo = previous;
}

ErrorTrap::~ErrorTrap()
{
    // Errors arrive asynchronously; this brings in the late ones while the trap can still receive
    // them.
    XSync(display, False);
    activeTrap = outer;
    XSetErrorHandler(previous);
}

int ErrorTrap::sync()
{
    XSync(display, False);
    return firstError;
}

int ErrorTrap::handle(Display* display, XErrorEvent* event)
{
    // The innermost trap on the same display takes the error and keeps only its first code; traps
    // for other displays are passed over.
    for (ErrorTrap* trap = activeTrap; trap != nullptr; trap = trap->outer) {
        if (trap->display == display) {
            if (trap->firstError == 0)
                trap->firstError = event->error_code;
            return 0;
        }
    }
    XErrorHandler next = forwardTo;
    // Another thread's trap may have been the handler recorded, and calling handle() again from
    // here would never end.
    return next != nullptr && next != &ErrorTrap::handle ? next(display, event) : 0;
}

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

std::vector<unsigned long> longProperty(Display* display, Window window, const char* name, Atom type)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    // The length counts 32-bit units, so at most 4096 items are read and the rest is ignored. A
    // property of another type returns no items.
    int status = XGetWindowProperty(display, window, atom(display, name), 0, 4096, False, type, &actualType,
        &actualFormat, &count, &remaining, &data);
    if (status == Success && data != nullptr && actualFormat == 32) {
        // Xlib delivers 32-bit items as an array of long, even where long has 64 bits.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        values.assign(items, items + count);
    }
    if (data != nullptr)
        XFree(data);
    return values;
}

bool containsAtom(const std::vector<unsigned long>& list, Atom wanted)
{
    for (unsigned long item : list) {
        if (item == wanted)
            return true;
    }
    return false;
}

std::string textProperty(Display* display, Window window, const char* name)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string text;
    int status = XGetWindowProperty(display, window, atom(display, name), 0, 4096, False, AnyPropertyType, &actualType,
        &actualFormat, &count, &remaining, &data);
    if (status == Success && data != nullptr && actualFormat == 8) {
        if (actualType == XA_STRING) {
            for (unsigned long i = 0; i < count; ++i) {
                auto c = static_cast<unsigned char>(data[i]);
                if (c < 0x80) {
                    text += static_cast<char>(c);
                } else {
                    // Latin-1 codes equal Unicode code points, so two bytes suffice: 0xE9 becomes
                    // 0xC3 0xA9.
                    text += static_cast<char>(0xC0 | (c >> 6));
                    text += static_cast<char>(0x80 | (c & 0x3F));
                }
            }
        } else {
            text.assign(reinterpret_cast<const char*>(data), count);
        }
    }
    if (data != nullptr)
        XFree(data);
    return text;
}

} // namespace platform::x11
