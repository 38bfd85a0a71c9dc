/*
 * Tells whether standard output or error is a console: GetConsoleMode fails for a file or a pipe.
 */
#include "platform/Terminal.h"

#include "platform/win32/WideText.h"

namespace platform {

bool isTerminal(StandardStream stream) noexcept
{
    HANDLE handle = GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

} // namespace platform
