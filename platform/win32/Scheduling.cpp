/*
 * Changes how the system schedules this process and its threads, with a one-millisecond timer
 * period on request. Each begin of that period needs its matching end.
 */
#include "platform/Scheduling.h"

#include "platform/win32/WindowsApi.h"

#include <avrt.h>
#include <mmsystem.h>

namespace platform {

void beginTimerResolution() noexcept { timeBeginPeriod(1); }
void endTimerResolution() noexcept { timeEndPeriod(1); }

void setCurrentThreadPriority(ThreadPriority priority) noexcept
{
    // Any value other than these two falls through to normal priority.
    int level = priority == ThreadPriority::belowNormal ? THREAD_PRIORITY_BELOW_NORMAL
        : priority == ThreadPriority::highest           ? THREAD_PRIORITY_HIGHEST
                                                        : THREAD_PRIORITY_NORMAL;
    SetThreadPriority(GetCurrentThread(), level);
}

void raiseProcessPriority() noexcept { SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS); }

struct ProAudioTask::Impl {
    HANDLE task = nullptr;
};

ProAudioTask::ProAudioTask(std::unique_ptr<Impl> i)
    : impl(std::move(i))
{ }

// Must run on the thread that called join, since the task membership belongs to that thread.
ProAudioTask::~ProAudioTask() { AvRevertMmThreadCharacteristics(impl->task); }

std::unique_ptr<ProAudioTask> ProAudioTask::join(std::uint32_t& errorCode)
{
    auto impl = std::make_unique<Impl>();
    DWORD taskIndex = 0;
    impl->task = AvSetMmThreadCharacteristicsW(L"Pro Audio", &taskIndex);
    if (impl->task == nullptr) {
        errorCode = static_cast<std::uint32_t>(GetLastError());
        // No ProAudioTask exists yet, so its destructor does not revert a null task.
        return nullptr;
    }
    errorCode = 0;
    return std::unique_ptr<ProAudioTask>(new ProAudioTask(std::move(impl)));
}

} // namespace platform
