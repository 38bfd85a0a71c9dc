// The run loop that editor views get from their frame, served by the main
// loop's step of the platform's event sources.
#include "synthcell/vst3/HostRunLoop.h"
#include "synthcell/vst3/HostPlugFrame.h"

#include "platform/Clock.h"
#include "platform/EventSources.h"

#include "pluginterfaces/gui/iplugview.h"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>
#include <vector>

using namespace Steinberg;

namespace {

// A handler that counts its calls and references; `onCall` runs inside a call.
class CountingHandler final : public Linux::IEventHandler, public Linux::ITimerHandler {
public:
    int calls = 0;
    Linux::FileDescriptor lastDescriptor = -1;
    int references = 1;
    std::function<void()> onCall;

    tresult PLUGIN_API queryInterface(const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return static_cast<uint32>(++references); }
    uint32 PLUGIN_API release() override { return static_cast<uint32>(--references); }
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor descriptor) override
    {
        ++calls;
        lastDescriptor = descriptor;
        if (onCall)
            onCall();
    }
    void PLUGIN_API onTimer() override
    {
        ++calls;
        if (onCall)
            onCall();
    }
};

// A pipe whose read end is the watched descriptor.
struct Pipe {
    int ends[2] = { -1, -1 };
    Pipe() { EXPECT_EQ(::pipe(ends), 0); }
    ~Pipe()
    {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    int readEnd() const { return ends[0]; }
    void write() const { EXPECT_EQ(::write(ends[1], "x", 1), 1); }
};

class HostRunLoopTest : public testing::Test {
protected:
    void SetUp() override
    {
        HostPlugFrame frame;
        void* object = nullptr;
        ASSERT_EQ(frame.queryInterface(Linux::IRunLoop::iid, &object), kResultOk);
        runLoop = static_cast<Linux::IRunLoop*>(object);
        ASSERT_NE(runLoop, nullptr);
    }
    // Whatever a failed case left registered goes before the handlers do.
    void TearDown() override { HostRunLoop::forgetAll(); }

    void serveFor(int ms)
    {
        const std::int64_t end = platform::monotonicNs() + std::int64_t { ms } * 1'000'000;
        while (platform::monotonicNs() < end) {
            platform::serveEventSources();
            platform::sleepMs(1);
        }
    }

    Linux::IRunLoop* runLoop = nullptr;
    Pipe pipe;
    CountingHandler handler;
    CountingHandler other;
};

} // namespace

TEST_F(HostRunLoopTest, FrameAnswersOnlyForTheRunLoop)
{
    HostPlugFrame frame;
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(frame.queryInterface(IPlugFrame::iid, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
    void* again = nullptr;
    ASSERT_EQ(frame.queryInterface(Linux::IRunLoop::iid, &again), kResultOk);
    EXPECT_EQ(again, runLoop); // one run loop for every frame
}

TEST_F(HostRunLoopTest, ReadableDescriptorCallsItsHandlerUntilUnregistered)
{
    ASSERT_EQ(runLoop->registerEventHandler(&handler, pipe.readEnd()), kResultTrue);
    EXPECT_EQ(handler.references, 2); // held while registered
    platform::serveEventSources();
    EXPECT_EQ(handler.calls, 0); // nothing to read yet

    pipe.write();
    platform::serveEventSources();
    EXPECT_EQ(handler.calls, 1);
    EXPECT_EQ(handler.lastDescriptor, pipe.readEnd());

    EXPECT_EQ(runLoop->unregisterEventHandler(&handler), kResultTrue);
    EXPECT_EQ(handler.references, 1);
    EXPECT_EQ(HostRunLoop::registrations(), 0u);
    platform::serveEventSources();
    EXPECT_EQ(handler.calls, 1);
    EXPECT_NE(runLoop->unregisterEventHandler(&handler), kResultTrue);
}

// xcb and Xlib may hold events that they read while waiting for a reply, with
// the socket left empty: the handler still gets a turn now and then.
TEST_F(HostRunLoopTest, QuietDescriptorStillGetsATurnEvery20Ms)
{
    ASSERT_EQ(runLoop->registerEventHandler(&handler, pipe.readEnd()), kResultTrue);
    serveFor(110);
    // A loaded machine may serve less often; never more often than every 20 ms.
    EXPECT_GE(handler.calls, 2);
    EXPECT_LE(handler.calls, 6);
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
    ASSERT_EQ(runLoop->registerTimer(&handler, 10), kResultTrue);
    platform::serveEventSources();
    EXPECT_EQ(handler.calls, 0); // the first call comes a period later
    serveFor(105);
    EXPECT_GE(handler.calls, 3);
    EXPECT_LE(handler.calls, 10);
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

TEST_F(HostRunLoopTest, RefusesWhatCannotBeServed)
{
    EXPECT_EQ(runLoop->registerEventHandler(nullptr, 0), kInvalidArgument);
    EXPECT_EQ(runLoop->registerEventHandler(&handler, -1), kInvalidArgument);
    EXPECT_EQ(runLoop->registerTimer(nullptr, 10), kInvalidArgument);
    EXPECT_EQ(handler.references, 1);
    EXPECT_EQ(HostRunLoop::registrations(), 0u);
}
