/*
 * Turns off the system's critical-error and file-open failure dialogs process-wide.
 */
#include "platform/ErrorMode.h"

#include <windows.h>

namespace platform {

void suppressErrorDialogs() noexcept { SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX); }

} // namespace platform
