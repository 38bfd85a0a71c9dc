#include "platform/ProcessWatch.h"

#include "platform/win32/WindowsApi.h"

namespace platform {

std::uint32_t currentProcessId() noexcept { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

bool processAlive(std::uint32_t pid) noexcept
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr)
        return false;
    // The process object outlives the process while anyone holds a handle to
    // it; an exit code other than STILL_ACTIVE means it has already ended.
    DWORD exitCode = STILL_ACTIVE;
    bool known = GetExitCodeProcess(process, &exitCode) != 0;
    CloseHandle(process);
    return !known || exitCode == STILL_ACTIVE;
}

} // namespace platform
