#pragma once

namespace platform {

/// Answers the loss of the window-system connection. It runs on the thread
/// that met the loss, from inside the window system's library, and must end
/// the process: the library cannot carry on with the connection.
using DisplayLossHandler = void (*)() noexcept;

/// Makes `handler` answer the loss of any window-system connection of the
/// process, also those that plug-ins open themselves, in place of the window
/// system's default (on X11: a message and exit code 1 at once). Calling it
/// again puts the handler back in place after a plug-in has set its own; null
/// restores the default. Where no connection can be lost (Windows), it does
/// nothing.
void onDisplayLoss(DisplayLossHandler handler) noexcept;

} // namespace platform
