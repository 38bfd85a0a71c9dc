// A sleep on a shared word that the other process cuts short, or that ends at
// its timeout when nobody wakes it.
#include "platform/WordWake.h"
#include "platform/Clock.h"

#include "WaitBounds.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <limits>

#ifdef _WIN32
#include "PortableEnv.h"
#include "platform/ChildProcess.h"
#include "platform/ProcessWatch.h"
#include "platform/SharedMemory.h"

#include <windows.h>
#else
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kUs = 1000;

class WordWakeTest : public ::testing::Test {
protected:
#ifdef _WIN32
    // A named mapping, which the other process (the stand-in program) opens.
    void SetUp() override
    {
        memory = platform::SharedMemory::createOrOpen(mappingName, sizeof(std::uint32_t));
        ASSERT_NE(memory, nullptr);
        word = static_cast<std::uint32_t*>(memory->data());
        *word = 0;
    }

    const std::string mappingName = "tidewell-test-word-" + std::to_string(fixtures::processId());
    std::unique_ptr<platform::SharedMemory> memory;
#else
    void SetUp() override
    {
        void* memory = mmap(nullptr, sizeof(std::uint32_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(memory, MAP_FAILED);
        word = static_cast<std::uint32_t*>(memory);
        *word = 0;
    }
    void TearDown() override { munmap(word, sizeof(std::uint32_t)); }
#endif

    std::uint32_t* word = nullptr;
};

TEST_F(WordWakeTest, AnotherProcessCutsTheSleepShort)
{
#ifdef _WIN32
    std::string error;
    auto child = platform::ChildProcess::start(
        fixtures::standInPath(), { "sleep", "50", "wake", mappingName, "tidewell-test-wake" }, {}, error);
    ASSERT_NE(child, nullptr) << error;
#else
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto wake = platform::WordWake::open(word, "tidewell-test-wake");
        platform::sleepMs(50);
        std::atomic_ref<std::uint32_t>(*word).store(1, std::memory_order_release);
        wake->wake();
        _exit(0);
    }
#endif
    auto wake = platform::WordWake::open(word, "tidewell-test-wake");
    ASSERT_NE(wake, nullptr);
    constexpr std::int64_t kTimeout = 5000 * kMs;
    std::int64_t begin = platform::monotonicNs();
    while (std::atomic_ref<std::uint32_t>(*word).load(std::memory_order_acquire) == 0
        && platform::monotonicNs() - begin < kTimeout)
        wake->wait(0, kTimeout);
    std::int64_t waited = platform::monotonicNs() - begin;
#ifdef _WIN32
    EXPECT_EQ(child->waitForExit(5000), 0);
#else
    int status = 0;
    waitpid(child, &status, 0);
#endif
    EXPECT_EQ(*word, 1u);
    // Unwoken, the first sleep lasts its whole timeout, however soon the word changed.
    EXPECT_LT(waited, kTimeout - kMs) << "the sleep lasted until its timeout";
}

TEST_F(WordWakeTest, ReturnsAtOnceWhenTheWordAlreadyChangedAndAtTheTimeoutOtherwise)
{
    auto wake = platform::WordWake::open(word, "tidewell-test-wake-2");
    ASSERT_NE(wake, nullptr);
    constexpr std::int64_t kTimeout = 5000 * kMs;
    std::int64_t begin = platform::monotonicNs();
    wake->wait(7, kTimeout); // the word reads 0, not 7
    EXPECT_LT(platform::monotonicNs() - begin, kTimeout - kMs) << "the sleep lasted until its timeout";

    begin = platform::monotonicNs();
    wake->wait(0, 20 * kMs);
    std::int64_t waited = platform::monotonicNs() - begin;
    EXPECT_GE(waited, 15 * kMs);
    EXPECT_LT(waited, fixtures::atTimeoutBoundNs(20));
}

// A wait shorter than a millisecond lasts about that long, not a whole
// millisecond or more: the bridge sleeps that way until just before a block
// is due. A wait rounded up to the millisecond never ends sooner than a wait
// of a whole millisecond, while a loaded or virtualised machine can wake most
// of either late: the shortest of several of each, taken in turns, tells the
// two apart.
TEST_F(WordWakeTest, AWaitShorterThanAMillisecondEndsBeforeTheMillisecond)
{
    auto wake = platform::WordWake::open(word, "tidewell-test-wake-3");
    ASSERT_NE(wake, nullptr);
    auto timedWait = [&wake](std::int64_t timeoutNs) {
        std::int64_t begin = platform::monotonicNs();
        wake->wait(0, timeoutNs);
        return platform::monotonicNs() - begin;
    };
    std::int64_t shortest = std::numeric_limits<std::int64_t>::max();
    std::int64_t shortestMillisecond = shortest;
    for (int i = 0; i < 21; ++i) {
        shortest = std::min(shortest, timedWait(300 * kUs));
        shortestMillisecond = std::min(shortestMillisecond, timedWait(1000 * kUs));
    }
    EXPECT_GE(shortest, 250 * kUs);
    // As late as a millisecond's wait, give or take half the difference.
    EXPECT_LT(shortest, shortestMillisecond - 350 * kUs) << "a millisecond's wait took " << shortestMillisecond;
}

#ifdef _WIN32
// A silent loop's sleep also ends on window messages and on its parent's end,
// and says what it saw of them, so that its next pass need not ask again.
TEST_F(WordWakeTest, AWaitForSeveralThingsEndsForEachAndSaysWhatItSaw)
{
    auto wake = platform::WordWake::open(word, "tidewell-test-wake-4");
    ASSERT_NE(wake, nullptr);
    std::string error;
    auto ended = platform::ChildProcess::start(fixtures::standInPath(), { "sleep", "0" }, {}, error);
    ASSERT_NE(ended, nullptr) << error;
    ASSERT_EQ(ended->waitForExit(5000), 0);
    platform::ProcessWatch endedWatch(ended->pid());
    platform::ProcessWatch self(platform::currentProcessId());
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE); // gives the thread its queue

    enum class Before { nothing, message, wake };
    struct Case {
        const char* what;
        Before before;
        platform::ProcessWatch* process;
        bool endsEarly;
        platform::WaitSeen seen;
    };
    const Case cases[] = {
        { "nothing comes", Before::nothing, &self, false, { true, true } },
        { "a message is queued", Before::message, &self, true, { true, false } },
        { "the other side wakes it", Before::wake, &self, true, { true, false } },
        { "the process has ended", Before::nothing, &endedWatch, true, { false, false } },
        { "no process to watch", Before::nothing, nullptr, false, { false, true } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before == Before::message) {
            ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0));
        }
        if (c.before == Before::wake)
            wake->wake();
        std::int64_t begin = platform::monotonicNs();
        platform::WaitSeen seen = wake->wait(0, 300 * kMs, { c.process, true });
        std::int64_t waited = platform::monotonicNs() - begin;
        // The timeout can end it as much as 50 ms early; anything else ends it before that.
        if (c.endsEarly)
            EXPECT_LT(waited, 250 * kMs);
        else
            EXPECT_GE(waited, 250 * kMs);
        EXPECT_EQ(seen.processRunning, c.seen.processRunning);
        EXPECT_EQ(seen.queueEmpty, c.seen.queueEmpty);
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) { }
    }
}
#endif

} // namespace
