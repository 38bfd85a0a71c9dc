#pragma once

#include <cstdint>

namespace platform {

/// Descriptors and timers that code on the main thread (plug-in editors on
/// X11, through the host's run loop) asks the main loop to serve, and the step
/// of the loop that serves them. On Windows editors get their events from the
/// thread's message queue instead: nothing can be registered there and serving
/// does nothing. Main thread only.

using EventSourceCallback = void (*)(void* context);

/// Names one registration; 0 is none.
using EventSourceId = std::uint32_t;

/// Calls `callback(context)` from `serveEventSources` when `descriptor` can
/// be read. The callback also gets a turn every 20 ms while it reads empty:
/// the client library behind a window-system connection may already hold
/// events that it read from the socket while waiting for a reply. 0 where
/// descriptors are not served, or for a negative descriptor or no callback.
EventSourceId watchDescriptor(int descriptor, EventSourceCallback callback, void* context) noexcept;

/// Calls `callback(context)` from `serveEventSources` every `periodMs` (at
/// least 1 ms); 0 where timers are not served or without a callback.
EventSourceId startTimer(std::uint32_t periodMs, EventSourceCallback callback, void* context) noexcept;

/// Ends a registration; its callback is not called again, also when it is
/// due in the pass that is running. Safe from inside a callback; unknown ids
/// and 0 are ignored.
void removeEventSource(EventSourceId id) noexcept;

/// Number of registrations in force.
std::uint32_t eventSourceCount() noexcept;

/// Whether quiet descriptors get their 20 ms turns in a pass. An editor that
/// is not on screen needs none: what its connection holds waits for it to be
/// shown, and each turn may cost it a round trip to the window system.
enum class IdleTurns { given, withheld };

/// Looks at the watched descriptors without waiting and calls the callbacks
/// of the readable ones and of the timers that are due. Never blocks and
/// allocates nothing; a call from inside a callback returns at once. A quiet
/// descriptor's turn that is withheld comes in the first pass that gives
/// turns again.
void serveEventSources(IdleTurns turns = IdleTurns::given) noexcept;

} // namespace platform
