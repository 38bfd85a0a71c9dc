/*
 * Starts one thread per period that does nothing but sleep and wake until a common end time, then
 * adds up the CPU each has used. The options change only the first thread, which can run as a
 * real-time audio task and can wait through PassWait, a timed futex wait followed by a check of
 * the parent process.
 */
#include "bench/IdleFloor.h"

#include "bench/ThreadCpu.h"
#include "platform/Clock.h"
#include "platform/Scheduling.h"

#include <linux/futex.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>

namespace {

/// A word in a shared mapping and a pidfd of this process's parent, for the
/// waits of a woken hand-over; the word never changes, so each wait times out.
class PassWait {
public:
    PassWait()
        : memory(mmap(nullptr, sizeof(std::uint32_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0))
        , parent(static_cast<int>(syscall(SYS_pidfd_open, getppid(), 0)))
    { }
    ~PassWait()
    {
        if (memory != MAP_FAILED)
            munmap(memory, sizeof(std::uint32_t));
        if (parent >= 0)
            close(parent);
    }
    PassWait(const PassWait&) = delete;
    PassWait& operator=(const PassWait&) = delete;

    void wait(std::int64_t periodUs)
    {
        // Without the mapping a plain sleep keeps the period.
        if (memory == MAP_FAILED) {
            platform::sleepUntilNs(platform::monotonicNs() + periodUs * 1000);
            return;
        }
        // A period of 1000 us becomes 0 s and 1,000,000 ns; the nanosecond part has to stay below
        // one second.
        timespec timeout { static_cast<time_t>(periodUs / 1'000'000), static_cast<long>(periodUs % 1'000'000) * 1000 };
        // The mapping starts zeroed and is not written, so the expected 0 matches and the call
        // sleeps.
        syscall(SYS_futex, static_cast<std::uint32_t*>(memory), FUTEX_WAIT, 0, &timeout, nullptr, 0);
        pollfd watched { parent, POLLIN, 0 };
        if (parent >= 0)
            poll(&watched, 1, 0);
    }

private:
    void* memory;
    int parent;
};

} // namespace

double IdleFloor::shareOfCore(const std::vector<std::int64_t>& periodsUs, int ms, FirstThread first)
{
    std::atomic<std::uint64_t> totalNs { 0 };
    std::int64_t end = platform::monotonicNs() + static_cast<std::int64_t>(ms) * 1'000'000;
    std::vector<std::thread> threads;
    for (std::int64_t period : periodsUs) {
        const bool isFirst = threads.empty();
        // The period and the flag are copied because they end with each loop pass; the rest
        // outlives the threads, which are joined below.
        threads.emplace_back([&, period, isFirst] {
            std::uint32_t refused = 0;
            auto task = isFirst && first.realTime ? platform::ProAudioTask::join(refused) : nullptr;
            std::optional<PassWait> pass;
            if (isFirst && first.sharedWordAndParent)
                pass.emplace();
            std::uint64_t before = ThreadCpu::currentThreadNs();
            while (platform::monotonicNs() < end) {
                if (pass)
                    pass->wait(period);
                else
                    platform::sleepUntilNs(platform::monotonicNs() + period * 1000);
            }
            totalNs += ThreadCpu::currentThreadNs() - before;
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 30 ms of CPU over 3000 ms gives 0.01.
    return static_cast<double>(totalNs.load()) / (static_cast<double>(ms) * 1e6);
}
