#pragma once

#include <memory>
#include <string>
#include <vector>

namespace synthtest {

/// A private X server (Xvfb) for one test, and the few things a window
/// manager does with the host's windows: list them, look at them, and ask one
/// to close the way a close box does.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    /// False when no X server could be started; `name()` is empty then.
    bool running() const noexcept { return connection != nullptr; }
    /// The display name to hand to programs in DISPLAY, such as ":5".
    const std::string& name() const noexcept { return displayName; }

    /// Top-level windows whose _NET_WM_PID is `pid`.
    std::vector<unsigned long> windowsOf(std::uint32_t pid) const;
    std::string className(unsigned long window) const;
    std::string title(unsigned long window) const;
    bool mapped(unsigned long window) const;

    /// Sends WM_DELETE_WINDOW, as a window manager does for the close box.
    void requestClose(unsigned long window) const;

private:
    struct Server;
    std::unique_ptr<Server> server;
    void* connection = nullptr;
    std::string displayName;
};

} // namespace synthtest
