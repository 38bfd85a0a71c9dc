#include "platform/ExitCode.h"

#include <cstdint>
#include <cstdio>

namespace platform {

// An unhandled exception ends a Windows process with its NTSTATUS code.
std::string describeExitCode(int code)
{
    if (static_cast<std::uint32_t>(code) >= 0xC0000000u) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
        return std::string("ended by exception ") + text;
    }
    return "exited with code " + std::to_string(code);
}

} // namespace platform
