// Captures while no plug-in call is in progress: the state a capture hands
// out answers that capture. In this process with fake processors; this thread
// is JUCE's message thread. The queries other threads make while a plug-in is
// inside a call are in the integration tests (EditorCaptureThreadTest.cpp).

#include "EditorCaptureFixture.h"

#include <gtest/gtest.h>

using fixtures::EditorCapture;

namespace {

constexpr std::int32_t kCapture = 5;

TEST_F(EditorCapture, StateNobodyTookIsDroppedWhenTheNextCaptureIsQueued)
{
    // The waiter of this capture gave up before it ran.
    engine.queueEditorCommand(0, kCapture, 0, 0);
    engine.pumpEditorCommands();

    engine.queueEditorCommand(0, kCapture, 0, 0);
    EXPECT_EQ(engine.takeCapturedState(0), "");
    engine.pumpEditorCommands();
    EXPECT_EQ(engine.takeCapturedState(0), "state-2");
}

} // namespace
