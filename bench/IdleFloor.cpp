#include "bench/IdleFloor.h"

#include "bench/ThreadCpu.h"
#include "platform/Clock.h"
#include "platform/Scheduling.h"

#include <atomic>
#include <thread>

double IdleFloor::shareOfCore(const std::vector<std::int64_t>& periodsUs, int ms, bool firstRealTime)
{
    std::atomic<std::uint64_t> totalNs { 0 };
    std::int64_t end = platform::monotonicNs() + static_cast<std::int64_t>(ms) * 1'000'000;
    std::vector<std::thread> threads;
    for (std::int64_t period : periodsUs) {
        bool realTime = firstRealTime && threads.empty();
        threads.emplace_back([&, period, realTime] {
            std::uint32_t refused = 0;
            auto task = realTime ? platform::ProAudioTask::join(refused) : nullptr;
            std::uint64_t before = ThreadCpu::currentThreadNs();
            while (platform::monotonicNs() < end)
                platform::sleepUntilNs(platform::monotonicNs() + period * 1000);
            totalNs += ThreadCpu::currentThreadNs() - before;
        });
    }
    for (auto& thread : threads)
        thread.join();
    return static_cast<double>(totalNs.load()) / (static_cast<double>(ms) * 1e6);
}
