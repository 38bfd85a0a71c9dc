/*
 * Adds up the kernel and user time a process has used over all its threads, so the sum can grow
 * faster than real time.
 */
#include "platform/ProcessCpu.h"

#include "platform/win32/WindowsApi.h"

namespace platform {

namespace {

double seconds(const FILETIME& time)
{
    ULARGE_INTEGER value;
    // The two halves form one 64-bit count: low 50,000,000 with high 0 gives 5.0 seconds.
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<double>(value.QuadPart) / 1e7; // 100 ns units
}

} // namespace

std::optional<double> processCpuSeconds(std::uint32_t pid) noexcept
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr)
        return std::nullopt;
    FILETIME creation {}, exit {}, kernel {}, user {};
    bool ok = GetProcessTimes(process, &creation, &exit, &kernel, &user) != 0;
    CloseHandle(process);
    if (!ok)
        return std::nullopt;
    return seconds(kernel) + seconds(user);
}

} // namespace platform
