#include "platform/ProcessEndWait.h"

#include "platform/Clock.h"
#include "platform/ProcessWatch.h"

#include "platform/win32/WindowsApi.h"

#include <algorithm>
#include <atomic>

namespace platform {

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::int64_t kLookNs = 100 * kNsPerMs; // without a handle for it, the process is looked at this often

} // namespace

struct ProcessEndWait::Impl {
    std::uint32_t pid = 0;
    HANDLE process = nullptr; ///< signalled once the process has ended
    HANDLE stopEvent = nullptr; ///< manual reset, set once stopped
    std::atomic<bool> stopped { false };

    // True when it has ended, looked at without a wait.
    bool ended() const noexcept
    {
        if (process == nullptr)
            return !processAlive(pid);
        return WaitForSingleObject(process, 0) != WAIT_TIMEOUT; // a failure counts as ended
    }
};

ProcessEndWait::ProcessEndWait(std::uint32_t pid)
    : impl(std::make_unique<Impl>())
{
    impl->pid = pid;
    if (pid != 0)
        impl->process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    impl->stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

ProcessEndWait::~ProcessEndWait()
{
    if (impl->process != nullptr)
        CloseHandle(impl->process);
    if (impl->stopEvent != nullptr)
        CloseHandle(impl->stopEvent);
}

ProcessEndWait::Woke ProcessEndWait::sleep(std::int64_t timeoutNs) noexcept
{
    const std::int64_t deadline = monotonicNs() + timeoutNs;
    // Without one of the two handles the sleep goes in steps, looking at
    // what it cannot wait for after each.
    const bool stepped = impl->process == nullptr || impl->stopEvent == nullptr;
    HANDLE handles[2];
    DWORD count = 0;
    if (impl->stopEvent != nullptr)
        handles[count++] = impl->stopEvent;
    if (impl->process != nullptr)
        handles[count++] = impl->process;
    for (;;) {
        if (impl->stopped.load(std::memory_order_acquire))
            return Woke::stopped;
        if (impl->ended())
            return Woke::processEnded;
        const std::int64_t left = deadline - monotonicNs();
        if (left <= 0)
            return Woke::timedOut;
        // A wait's timeout has millisecond granularity: at least 1 ms, so
        // that no sleep runs hot.
        const std::int64_t slice = stepped ? std::min(left, kLookNs) : left;
        const auto ms = static_cast<DWORD>(std::max<std::int64_t>(slice / kNsPerMs, 1));
        if (count == 0 || WaitForMultipleObjects(count, handles, FALSE, ms) == WAIT_FAILED)
            Sleep(ms);
    }
}

void ProcessEndWait::stop() noexcept
{
    impl->stopped.store(true, std::memory_order_release);
    if (impl->stopEvent != nullptr)
        SetEvent(impl->stopEvent);
}

} // namespace platform
