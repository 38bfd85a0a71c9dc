#include "platform/Scheduling.h"

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

// Linux timers already have fine resolution; nothing to ask for.
void beginTimerResolution() noexcept { }
void endTimerResolution() noexcept { }

void setCurrentThreadPriority(ThreadPriority priority) noexcept
{
    // Threads inherit a real-time policy from the thread that started them;
    // a thread asking for an ordinary priority leaves it, as on Windows,
    // where a new thread starts at normal priority.
    if (priority != ThreadPriority::highest) {
        sched_param param {};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
    }
    // Without real-time rights only the nice value of this thread can move.
    int nice = priority == ThreadPriority::belowNormal ? 5 : priority == ThreadPriority::highest ? -5 : 0;
    setpriority(PRIO_PROCESS, 0, nice);
}

void raiseProcessPriority() noexcept { setpriority(PRIO_PROCESS, static_cast<id_t>(getpid()), -5); }

struct ProAudioTask::Impl {
    pthread_t thread;
    int oldPolicy = SCHED_OTHER;
    sched_param oldParam {};
};

ProAudioTask::ProAudioTask(std::unique_ptr<Impl> i)
    : impl(std::move(i))
{ }

ProAudioTask::~ProAudioTask() { pthread_setschedparam(impl->thread, impl->oldPolicy, &impl->oldParam); }

std::unique_ptr<ProAudioTask> ProAudioTask::join(std::uint32_t& errorCode)
{
    auto impl = std::make_unique<Impl>();
    impl->thread = pthread_self();
    pthread_getschedparam(impl->thread, &impl->oldPolicy, &impl->oldParam);
    sched_param param {};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
    int result = pthread_setschedparam(impl->thread, SCHED_FIFO, &param);
    if (result != 0) {
        errorCode = static_cast<std::uint32_t>(result);
        return nullptr;
    }
    errorCode = 0;
    return std::unique_ptr<ProAudioTask>(new ProAudioTask(std::move(impl)));
}

} // namespace platform
