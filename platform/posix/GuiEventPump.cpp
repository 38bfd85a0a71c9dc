#include "platform/GuiEventPump.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_events/native/juce_EventLoopInternal_linux.h>

#include <algorithm>
#include <poll.h>
#include <vector>

namespace juce::detail {
// JUCE's own one-step dispatch (juce_Messaging_linux.cpp), which its
// runDispatchLoopUntil follows with a 1 ms sleep whenever nothing was pending.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace platform {

// JUCE's message loop runs a descriptor's callback only when poll() finds it
// readable. Xlib and xcb read everything that has arrived whenever they wait
// for a reply, so events can sit in the client library's queue while the
// socket reads empty, and stay there until something else arrives. For JUCE's
// own display that is checked directly; the plug-ins' connections (a VSTGUI
// editor's xcb connection, registered through the VST 3 run loop) cannot be
// looked into, so their callbacks simply get a turn: they poll without
// blocking. Without this a VSTGUI editor waits for its XEmbed hand-shake and
// never draws. JUCE's own message queue is left out, so that no message is
// dispatched from inside this timer's callback.
GuiEventPump::GuiEventPump()
    : toolkitDescriptors(juce::LinuxEventLoopInternal::getRegisteredFds())
{ }

void GuiEventPump::dispatchQueued() noexcept
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    ::Display* display = system != nullptr ? system->getDisplay() : nullptr;
    int displayFd = display != nullptr ? ConnectionNumber(display) : -1;
    if (display != nullptr && XEventsQueued(display, QueuedAlready) > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(displayFd);
    for (int fd : juce::LinuxEventLoopInternal::getRegisteredFds()) {
        bool toolkits = fd == displayFd
            || std::find(toolkitDescriptors.begin(), toolkitDescriptors.end(), fd) != toolkitDescriptors.end();
        if (!toolkits)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(fd);
    }
}

bool GuiEventPump::dispatchPending(int limit) noexcept
{
    int dispatched = 0;
    while (dispatched < limit && juce::detail::dispatchNextMessageOnSystemQueue(true))
        ++dispatched;
    return dispatched > 0;
}

void GuiEventPump::waitForEvents(int timeoutMs) noexcept
{
    if (timeoutMs <= 0)
        return;
    // Events Xlib has queued already leave the socket empty, so poll() would
    // not see them: hand them to JUCE's display callback first. What that
    // leaves queued is not JUCE's to take, and the wait goes on regardless.
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    ::Display* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display != nullptr && XEventsQueued(display, QueuedAlready) > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(ConnectionNumber(display));
    std::vector<pollfd> descriptors;
    for (int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        descriptors.push_back({ fd, POLLIN, 0 });
    poll(descriptors.data(), descriptors.size(), timeoutMs);
}

} // namespace platform
