/*
 * Asks isatty() about stdout for the output stream, otherwise about stderr.
 */
#include "platform/Terminal.h"

#include <unistd.h>

namespace platform {

bool isTerminal(StandardStream stream) noexcept
{
    return isatty(stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

} // namespace platform
