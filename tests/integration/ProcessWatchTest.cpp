// A sleep that the end of a watched process cuts short, and that says
// whether the process was still running as it ended.
#include "platform/ProcessWatch.h"

#include "platform/ChildProcess.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#ifdef _WIN32
#include "PortableEnv.h"
#endif

namespace {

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

TEST(ProcessWatchSleep, EndsWhenTheProcessEndsAndSaysWhetherItRan)
{
    struct Case {
        const char* what;
        int childMs; ///< how long the watched child lives; 0: watch this process, -1: pid 0
        std::int64_t sleepNs;
        bool endsEarly;
        bool running;
    };
    const Case cases[] = {
        { "a process that runs on", 0, 40 * kMs, false, true },
        { "a process that ends during the sleep", 100, 5000 * kMs, true, false },
        { "no process", -1, 40 * kMs, false, false },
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
        platform::ProcessWatch watch(pid);
        std::int64_t begin = platform::monotonicNs();
        bool running = watch.sleepWatching(c.sleepNs);
        std::int64_t slept = platform::monotonicNs() - begin;
        EXPECT_EQ(running, c.running);
        // A sleep that runs to its timeout lasts at least the timeout less a millisecond.
        if (c.endsEarly)
            EXPECT_LT(slept, c.sleepNs - kMs);
        else
            EXPECT_GE(slept, c.sleepNs - kMs);
        if (child)
            child->waitForExit(5000);
    }
}

} // namespace
