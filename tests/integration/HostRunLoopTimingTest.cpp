// The run loop that editor views get from their frame, served by the main
// loop's step of the platform's event sources, on the clock: idle turns of
// quiet descriptors, timers, and handlers that change the registrations while
// they are called. The bounds on how many turns come are taken from how
// often the serving itself ran, so that a loaded machine, which serves late,
// is not held to a count of a quiet one.
#include "synthcell/vst3/HostRunLoop.h"

#include "platform/Clock.h"
#include "platform/EventSources.h"

#include "HostRunLoopFixture.h"

#include "pluginterfaces/gui/iplugview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <unistd.h>
#include <vector>

using namespace Steinberg;
using fixtures::CountingHandler;
using fixtures::HostRunLoopTest;

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;

/// The fewest turns that a source of one period must have had by the end of
/// some serving, and the most it may have had: a turn comes at the first pass
/// at least a period after the one before (or after the registration), so
/// never more often than the period, and at most one gap between passes later.
struct TurnBounds {
    int least = 0;
    int most = 0;
};

/// Serves the event sources every millisecond for at least `ms`, and until the
/// passes made `turns` turns certain (for at most ten seconds) for a source
/// of `periodMs` registered between `registeredBefore` and `registeredAfter`.
TurnBounds serveCounting(int periodMs, int ms, int turns, std::int64_t registeredBefore, std::int64_t registeredAfter)
{
    const std::int64_t period = periodMs * kNsPerMs;
    const std::int64_t limit = registeredAfter + 10'000 * kNsPerMs;
    std::int64_t previousStart = registeredBefore;
    std::int64_t longestGap = 0;
    for (;;) {
        const std::int64_t start = platform::monotonicNs();
        platform::serveEventSources();
        const std::int64_t end = platform::monotonicNs();
        longestGap = std::max(longestGap, end - previousStart);
        previousStart = start;
        const TurnBounds bounds { static_cast<int>((start - registeredAfter) / (period + longestGap)),
            static_cast<int>((end - registeredBefore) / period) };
        if ((end - registeredAfter >= ms * kNsPerMs && bounds.least >= turns) || end >= limit)
            return bounds;
        platform::sleepMs(1);
    }
}

} // namespace

// xcb and Xlib may hold events that they read while waiting for a reply, with
// the socket left empty: the handler still gets a turn now and then.
TEST_F(HostRunLoopTest, QuietDescriptorStillGetsATurnEvery20Ms)
{
    const std::int64_t before = platform::monotonicNs();
    ASSERT_EQ(runLoop->registerEventHandler(&handler, pipe.readEnd()), kResultTrue);
    const std::int64_t after = platform::monotonicNs();
    const TurnBounds turns = serveCounting(20, 110, 2, before, after);
    // A loaded machine may serve less often; never more often than every 20 ms.
    EXPECT_GE(handler.calls, 2);
    EXPECT_GE(handler.calls, turns.least);
    EXPECT_LE(handler.calls, turns.most);
}

// A hidden editor's quiet connection is left alone; what it can read is not,
// and the turn it missed comes as soon as turns are given again.
TEST_F(HostRunLoopTest, WithheldTurnsLeaveAQuietDescriptorAloneUntilGivenAgain)
{
    ASSERT_EQ(runLoop->registerEventHandler(&handler, pipe.readEnd()), kResultTrue);
    platform::sleepMs(30);
    platform::serveEventSources(platform::IdleTurns::withheld);
    EXPECT_EQ(handler.calls, 0);

    pipe.write();
    platform::serveEventSources(platform::IdleTurns::withheld);
    EXPECT_EQ(handler.calls, 1);
    char byte = 0;
    ASSERT_EQ(::read(pipe.readEnd(), &byte, 1), 1);

    platform::sleepMs(30);
    platform::serveEventSources(platform::IdleTurns::withheld);
    EXPECT_EQ(handler.calls, 1);
    platform::serveEventSources(platform::IdleTurns::given);
    EXPECT_EQ(handler.calls, 2);
}

TEST_F(HostRunLoopTest, TimerFiresAtItsPeriodAndStopsWhenUnregistered)
{
    const std::int64_t before = platform::monotonicNs();
    ASSERT_EQ(runLoop->registerTimer(&handler, 10), kResultTrue);
    const std::int64_t after = platform::monotonicNs();
    platform::serveEventSources();
    // The first call comes a period later: none unless serving came that late.
    EXPECT_LE(handler.calls, static_cast<int>((platform::monotonicNs() - before) / (10 * kNsPerMs)));
    const TurnBounds turns = serveCounting(10, 105, 3, before, after);
    EXPECT_GE(handler.calls, 3);
    EXPECT_GE(handler.calls, turns.least);
    EXPECT_LE(handler.calls, turns.most);
    ASSERT_EQ(runLoop->unregisterTimer(&handler), kResultTrue);
    const int calls = handler.calls;
    serveFor(30);
    EXPECT_EQ(handler.calls, calls);
}

TEST_F(HostRunLoopTest, HandlersMayUnregisterThemselvesAndEachOtherWhileCalled)
{
    CountingHandler& first = handler;
    CountingHandler& second = other;
    ASSERT_EQ(runLoop->registerTimer(&first, 5), kResultTrue);
    ASSERT_EQ(runLoop->registerTimer(&second, 5), kResultTrue);
    // Both are due in the same pass; the first ends itself and the second.
    first.onCall = [&] {
        runLoop->unregisterTimer(&first);
        runLoop->unregisterTimer(&second);
        EXPECT_GE(first.references, 2) << "released while it runs";
    };
    platform::sleepMs(8);
    platform::serveEventSources();
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 0);
    EXPECT_EQ(first.references, 1);
    EXPECT_EQ(second.references, 1);
    EXPECT_EQ(platform::eventSourceCount(), 0u);
}

// An editor starts timers from inside its callbacks (a redraw timer when an
// event makes it draw): the sources due in the same pass still get their turn.
TEST_F(HostRunLoopTest, HandlersMayRegisterNewOnesWhileCalled)
{
    constexpr int kDue = 4;
    constexpr int kStarted = 64; // more than the pass has room for
    std::vector<CountingHandler> due(kDue);
    std::vector<CountingHandler> started(kStarted);
    for (auto& timer : due)
        ASSERT_EQ(runLoop->registerTimer(&timer, 5), kResultTrue);
    due[0].onCall = [&] {
        for (auto& timer : started)
            EXPECT_EQ(runLoop->registerTimer(&timer, 1000), kResultTrue);
    };
    platform::sleepMs(8);
    platform::serveEventSources();
    for (int i = 0; i < kDue; ++i)
        EXPECT_EQ(due[i].calls, 1) << "timer " << i;
    EXPECT_EQ(HostRunLoop::registrations(), static_cast<std::size_t>(kDue + kStarted));
    HostRunLoop::forgetAll();
}

TEST_F(HostRunLoopTest, ForgetAllReleasesWhatAPlugInLeftBehind)
{
    CountingHandler& events = handler;
    CountingHandler& timer = other;
    ASSERT_EQ(runLoop->registerEventHandler(&events, pipe.readEnd()), kResultTrue);
    ASSERT_EQ(runLoop->registerTimer(&timer, 1), kResultTrue);
    EXPECT_EQ(HostRunLoop::registrations(), 2u);
    HostRunLoop::forgetAll();
    EXPECT_EQ(HostRunLoop::registrations(), 0u);
    EXPECT_EQ(platform::eventSourceCount(), 0u);
    EXPECT_EQ(events.references, 1);
    EXPECT_EQ(timer.references, 1);
    pipe.write();
    serveFor(10);
    EXPECT_EQ(events.calls + timer.calls, 0);
}
