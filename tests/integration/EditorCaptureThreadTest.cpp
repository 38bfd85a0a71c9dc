// Captures and the editor table while a plug-in is inside a call: the state a
// capture hands out answers that capture, and the queries other threads make
// (the control thread's polls, the shutdown's checks) never wait for the
// plug-in. In this process with fake processors; this thread is JUCE's
// message thread.

#include "EditorCaptureFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using fixtures::EditorCapture;

namespace {

constexpr std::int32_t kOpen = 0, kCapture = 5;

TEST_F(EditorCapture, StateOfAnEarlierCaptureIsNotTheAnswerToALaterOne)
{
    // The first capture runs late, after the second was queued; polled while
    // the second one runs, the slot holds the first one's state.
    std::uint64_t first = engine.queueCapture(0);
    std::uint64_t second = engine.queueCapture(0);
    std::optional<std::string> polled;
    processor.duringCall = [&] {
        if (processor.stateCallsSoFar() == 1)
            polled = fromOtherThread([&] { return engine.takeCapturedState(0, second); });
    };
    engine.pumpEditorCommands();
    ASSERT_TRUE(polled.has_value()) << "the poll waited for the plug-in";
    EXPECT_EQ(*polled, "");
    EXPECT_EQ(engine.takeCapturedState(0, first), "");
    EXPECT_EQ(engine.takeCapturedState(0, second), "state-2");
}

TEST_F(EditorCapture, OtherThreadsNeverWaitForAPluginCall)
{
    for (std::int32_t op : { kOpen, kCapture }) {
        SCOPED_TRACE(op);
        std::optional<std::string> answered;
        processor.duringCall = [&] {
            answered = fromOtherThread([&] {
                engine.closeAllEditors();
                engine.anyEditorOpen();
                return engine.takeCapturedState(0);
            });
        };
        engine.queueEditorCommand(0, op, 0, 0);
        engine.pumpEditorCommands();
        processor.duringCall = nullptr;
        EXPECT_TRUE(answered.has_value()) << "a query waited for the plug-in";
    }
}

} // namespace
