/*
 * Names the window type for embedding into an X11 window.
 */
#include "platform/EmbedWindowType.h"

namespace platform {

const char* embedWindowType() noexcept { return "X11EmbedWindowID"; }

} // namespace platform
