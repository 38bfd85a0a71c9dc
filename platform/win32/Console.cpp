#include "platform/Console.h"

#include "platform/win32/WindowsApi.h"

namespace platform {

namespace {

std::atomic<bool> interrupted { false };

BOOL WINAPI raiseInterruptFlag(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        interrupted.store(true, std::memory_order_relaxed);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

// The console otherwise decodes our UTF-8 bytes in the OEM code page.
void useUtf8Console() noexcept { SetConsoleOutputCP(CP_UTF8); }

void catchInterrupts() noexcept { SetConsoleCtrlHandler(raiseInterruptFlag, TRUE); }

const std::atomic<bool>& interruptFlag() noexcept { return interrupted; }

} // namespace platform
