// A sleep on a process's end that another thread can stop for good.
#include "platform/ProcessEndWait.h"

#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/ProcessWatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#ifdef _WIN32
#include "PortableEnv.h"
#endif

namespace {

using Woke = platform::ProcessEndWait::Woke;
constexpr std::int64_t kMs = 1'000'000;

std::unique_ptr<platform::ChildProcess> childSleeping(int ms)
{
    std::string error;
#ifdef _WIN32
    auto child = platform::ChildProcess::start(fixtures::standInPath(), { "sleep", std::to_string(ms) }, {}, error);
#else
    auto child = platform::ChildProcess::start("/bin/sleep", { std::to_string(ms / 1000.0) }, {}, error);
#endif
    EXPECT_NE(child, nullptr) << error;
    return child;
}

TEST(ProcessEndWait, EndsWithTheProcessOrAStopOrTheTimeout)
{
    struct Case {
        const char* what;
        int childMs; ///< how long the watched child lives; 0: watch this process, -1: pid 0
        int stopAfterMs; ///< another thread stops the wait; -1: nobody; -2: stopped once the child has ended
        std::int64_t sleepNs;
        Woke woke;
    };
    const Case cases[] = {
        { "a process that runs on", 0, -1, 40 * kMs, Woke::timedOut },
        { "a process that ends during the sleep", 100, -1, 5000 * kMs, Woke::processEnded },
        { "a stop during the sleep", 0, 100, 5000 * kMs, Woke::stopped },
        { "a stop after the process ended", 100, -2, 5000 * kMs, Woke::stopped },
        { "no process", -1, -1, 5000 * kMs, Woke::processEnded },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<platform::ChildProcess> child;
        std::uint32_t pid = c.childMs < 0 ? 0 : platform::currentProcessId();
        if (c.childMs > 0) {
            child = childSleeping(c.childMs);
            ASSERT_NE(child, nullptr);
            pid = child->pid();
        }
        platform::ProcessEndWait wait(pid);
        std::jthread stopper;
        if (c.stopAfterMs == -2) {
            ASSERT_TRUE(child->waitForExit(5000).has_value());
            wait.stop(); // a stop wins over the end
        } else if (c.stopAfterMs >= 0) {
            stopper = std::jthread([&wait, &c] {
                platform::sleepMs(c.stopAfterMs);
                wait.stop();
            });
        }
        const std::int64_t begin = platform::monotonicNs();
        Woke woke = wait.sleep(c.sleepNs);
        const std::int64_t slept = platform::monotonicNs() - begin;
        EXPECT_EQ(woke, c.woke);
        // A sleep that runs to its timeout lasts at least the timeout less a
        // millisecond; one that something else ends, less.
        if (c.woke == Woke::timedOut)
            EXPECT_GE(slept, c.sleepNs - kMs);
        else
            EXPECT_LT(slept, c.sleepNs - kMs);
        if (c.woke == Woke::stopped) {
            // For good: the next sleep returns at once.
            const std::int64_t again = platform::monotonicNs();
            EXPECT_EQ(wait.sleep(c.sleepNs), Woke::stopped);
            EXPECT_LT(platform::monotonicNs() - again, c.sleepNs - kMs);
        }
        if (child)
            child->waitForExit(5000);
    }
}

} // namespace
