/*
 * Puts an exit code into words; 139 becomes "ended by signal 11".
 */
#include "platform/ExitCode.h"

namespace platform {

std::string describeExitCode(int code)
{
    if (code > 128)
        return "ended by signal " + std::to_string(code - 128);
    return "exited with code " + std::to_string(code);
}

} // namespace platform
