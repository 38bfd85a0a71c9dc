#include "platform/ProcessWatch.h"

#include "platform/Clock.h"

#include "platform/win32/WindowsApi.h"

#include <algorithm>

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

struct ProcessWatch::Impl {
    std::uint32_t pid = 0;
    HANDLE process = nullptr;
};

ProcessWatch::ProcessWatch(std::uint32_t pid)
    : impl(std::make_unique<Impl>())
{
    impl->pid = pid;
    if (pid != 0)
        impl->process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
}

ProcessWatch::~ProcessWatch()
{
    if (impl->process != nullptr)
        CloseHandle(impl->process);
}

std::uint32_t ProcessWatch::pid() const noexcept { return impl->pid; }

void* ProcessWatch::waitHandle() const noexcept { return impl->process; }

bool ProcessWatch::alive() noexcept
{
    if (impl->process == nullptr)
        return impl->pid != 0 && processAlive(impl->pid);
    // The handle keeps the process object, and so its id, from being reused;
    // it is signalled once the process has ended.
    DWORD result = WaitForSingleObject(impl->process, 0);
    if (result == WAIT_FAILED)
        return processAlive(impl->pid);
    return result == WAIT_TIMEOUT;
}

// A wait's timeout has millisecond granularity and may end a little early:
// it waits again, at least 1 ms, until the deadline has passed. Without a
// handle (or once a wait on it fails) the same steps are plain sleeps.
bool ProcessWatch::sleepWatching(std::int64_t timeoutNs) noexcept
{
    constexpr std::int64_t kNsPerMs = 1'000'000;
    const std::int64_t deadline = monotonicNs() + timeoutNs;
    bool watched = impl->process != nullptr;
    for (std::int64_t now = monotonicNs(); now < deadline; now = monotonicNs()) {
        auto ms = static_cast<DWORD>(std::max<std::int64_t>((deadline - now) / kNsPerMs, 1));
        if (!watched) {
            Sleep(ms);
            continue;
        }
        DWORD result = WaitForSingleObject(impl->process, ms);
        if (result == WAIT_FAILED)
            watched = false; // still a sleep, so that no pass runs hot
        else if (result != WAIT_TIMEOUT)
            return false;
    }
    return watched;
}

} // namespace platform
