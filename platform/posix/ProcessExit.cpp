/*
 * Flushes C++ and C output by hand, because _exit skips destructors and atexit handlers.
 */
#include "platform/ProcessExit.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace platform {

void exitProcessNow(int code) noexcept
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    _exit(code);
}

} // namespace platform
