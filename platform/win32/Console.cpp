#include "platform/Console.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace platform {

// The console otherwise decodes our UTF-8 bytes in the OEM code page.
void useUtf8Console() noexcept { SetConsoleOutputCP(CP_UTF8); }

} // namespace platform
