#include "platform/Console.h"

#include "platform/win32/WindowsApi.h"

namespace platform {

// The console otherwise decodes our UTF-8 bytes in the OEM code page.
void useUtf8Console() noexcept { SetConsoleOutputCP(CP_UTF8); }

} // namespace platform
