// The run loop that editor views get from their frame, served by the main
// loop's step of the platform's event sources: what needs no clock. Idle
// turns and timers, which come on the clock, are in the integration tests
// (HostRunLoopTimingTest.cpp).
#include "synthcell/vst3/HostRunLoop.h"
#include "synthcell/vst3/HostPlugFrame.h"

#include "platform/EventSources.h"

#include "HostRunLoopFixture.h"

#include "pluginterfaces/gui/iplugview.h"

#include <gtest/gtest.h>

using namespace Steinberg;
using fixtures::HostRunLoopTest;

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

TEST_F(HostRunLoopTest, RefusesWhatCannotBeServed)
{
    EXPECT_EQ(runLoop->registerEventHandler(nullptr, 0), kInvalidArgument);
    EXPECT_EQ(runLoop->registerEventHandler(&handler, -1), kInvalidArgument);
    EXPECT_EQ(runLoop->registerTimer(nullptr, 10), kInvalidArgument);
    EXPECT_EQ(handler.references, 1);
    EXPECT_EQ(HostRunLoop::registrations(), 0u);
}
