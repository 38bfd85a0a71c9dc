/*
 * Names the kind of native window handle used for embedding on Windows.
 */
#include "platform/EmbedWindowType.h"

namespace platform {

const char* embedWindowType() noexcept { return "HWND"; }

} // namespace platform
