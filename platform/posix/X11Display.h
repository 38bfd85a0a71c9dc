#pragma once

// The X11 connection and helpers shared by the window sources of this folder.

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::x11 {

/// The GUI toolkit's own display connection once the toolkit runs (so that
/// requests about its windows are ordered after the ones that created them),
/// otherwise a private connection opened on first use. Null without a server.
Display* guiDisplay() noexcept;

/// Collects the X errors that the requests made during its lifetime cause on
/// `display`, on this thread; other errors go to the handler it replaced.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    /// Waits for the server to answer every request so far; the first
    /// error code caught, 0 when none.
    int sync();

private:
    static int handle(Display* display, XErrorEvent* event);

    Display* display;
    XErrorHandler previous = nullptr;
    ErrorTrap* outer = nullptr;
    int firstError = 0;
};

Atom atom(Display* display, const char* name);

/// A property of 32-bit items (atoms, cardinals, windows); empty when absent.
std::vector<unsigned long> longProperty(Display* display, Window window, const char* name, Atom type);

bool containsAtom(const std::vector<unsigned long>& list, Atom wanted);

/// A text property as UTF-8 (UTF8_STRING or Latin-1 STRING).
std::string textProperty(Display* display, Window window, const char* name);

} // namespace platform::x11
