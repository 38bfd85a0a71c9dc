#include "platform/EventSources.h"

namespace platform {

// Editors on Windows get their events through the message pump; the host
// serves no descriptors or timers for them.

EventSourceId watchDescriptor(int, EventSourceCallback, void*) noexcept { return 0; }

EventSourceId startTimer(std::uint32_t, EventSourceCallback, void*) noexcept { return 0; }

void removeEventSource(EventSourceId) noexcept { }

std::uint32_t eventSourceCount() noexcept { return 0; }

void serveEventSources(IdleTurns) noexcept { }

} // namespace platform
