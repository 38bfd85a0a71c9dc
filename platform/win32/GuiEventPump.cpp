#include "platform/GuiEventPump.h"

namespace platform {

// The Win32 message loop sees every posted and sent message; nothing stalls.
GuiEventPump::GuiEventPump() = default;

void GuiEventPump::dispatchQueued() noexcept { }

} // namespace platform
