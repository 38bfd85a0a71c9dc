#include "platform/GuiEventPump.h"

#include "platform/win32/WindowsApi.h"

namespace juce::detail {
// JUCE's own one-step dispatch (juce_Messaging_windows.cpp).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace platform {

// The Win32 message loop sees every posted and sent message; nothing stalls.
GuiEventPump::GuiEventPump() = default;

void GuiEventPump::dispatchQueued() noexcept { }

bool GuiEventPump::dispatchPending(int limit) noexcept
{
    int dispatched = 0;
    while (dispatched < limit && juce::detail::dispatchNextMessageOnSystemQueue(true))
        ++dispatched;
    return dispatched > 0;
}

void GuiEventPump::waitForEvents(int timeoutMs) noexcept
{
    if (timeoutMs > 0)
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(timeoutMs), QS_ALLINPUT);
}

} // namespace platform
