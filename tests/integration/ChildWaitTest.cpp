// A client's wait for its child asks whether the child is still there (a
// system call) every few milliseconds, not on every poll, and always at the
// end; a child found gone ends the wait.
#include "engine/src/child/ChildWait.h"

#include "common/PacedCheck.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

using namespace tidewell;

namespace {

TEST(ChildWait, AsksAfterTheChildEveryFewMillisecondsAndAtTheDeadline)
{
    int polls = 0;
    int asked = 0;
    const WaitPace pace { 50, 0, 100'000 };
    const std::int64_t start = platform::monotonicNs();
    const WaitResult result = waitForChild([&] { return ++polls < 0; }, pace, [] { return false; },
        [&] {
            ++asked;
            return false;
        },
        [] {}, [](std::int64_t) {});
    const std::int64_t elapsed = platform::monotonicNs() - start;
    EXPECT_EQ(result, WaitResult::timedOut);
    EXPECT_GE(asked, 1); // at the deadline at least
    EXPECT_LE(asked, elapsed / kBrokenCheckNs + 2) << polls << " polls";
    EXPECT_GT(polls, asked); // most polls did not ask
}

TEST(ChildWait, AWaitThatEndsSoonNeverAsksAndAGoneChildEndsIt)
{
    int asked = 0;
    int polls = 0;
    const WaitPace pace { 5000, 0, 100'000 };
    auto never = [] { return false; };
    EXPECT_EQ(waitForChild([&] { return ++polls == 3; }, pace, never,
                  [&] {
                      ++asked;
                      return false;
                  },
                  [] {}, [](std::int64_t) {}),
        WaitResult::done);
    // Three polls take far less than kBrokenCheckNs unless the thread lost
    // the processor meanwhile.
    EXPECT_LE(asked, 1);

    const std::int64_t start = platform::monotonicNs();
    EXPECT_EQ(waitForChild(
                  never, pace, never, [] { return true; }, [] {}, [](std::int64_t) {}),
        WaitResult::failed);
    EXPECT_LT(platform::monotonicNs() - start, std::int64_t { 4000 } * 1'000'000); // long before the 5 s deadline
}

// The programs' parent check: asked once per interval however often the loop
// passes, the last answer standing in between.
TEST(PacedCheck, AsksOncePerIntervalAndKeepsTheAnswerBetween)
{
    PacedCheck check(kParentCheckNs);
    int asked = 0;
    bool alive = true;
    auto ask = [&] {
        ++asked;
        return alive;
    };
    const std::int64_t start = platform::monotonicNs();
    int passes = 0;
    while (platform::monotonicNs() - start < 3 * kParentCheckNs) {
        EXPECT_TRUE(check(ask));
        ++passes;
    }
    const std::int64_t elapsed = platform::monotonicNs() - start;
    EXPECT_GE(asked, 1);
    EXPECT_LE(asked, elapsed / kParentCheckNs + 1) << passes << " passes";
    alive = false;
    const std::int64_t gone = platform::monotonicNs();
    while (check(ask))
        ASSERT_LT(platform::monotonicNs() - gone, 2 * kParentCheckNs + 100'000'000); // seen within the interval
}

} // namespace
