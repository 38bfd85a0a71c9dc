// Captures and the editor table while a plug-in is inside a call: the state a
// capture hands out answers that capture, and the queries other threads make
// (the control thread's polls, the shutdown's checks) never wait for the
// plug-in. In this process with fake processors; this thread is JUCE's
// message thread.

#include "FakeProcessor.h"
#include "LogCapture.h"

#include "rackrunner/chain/JuceFxEngine.h"

#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using fixtures::FakeProcessor;

namespace {

constexpr std::int32_t kOpen = 0, kCapture = 5;

/// A fake whose state is numbered by its state calls ("state-1", "state-2",
/// ...) and which runs `duringCall` inside its editor and state calls.
class ProbedProcessor : public FakeProcessor {
public:
    ProbedProcessor()
        : FakeProcessor(true)
    { }

    juce::AudioProcessorEditor* createEditor() override
    {
        runProbe();
        return FakeProcessor::createEditor();
    }

    void getStateInformation(juce::MemoryBlock& destData) override
    {
        runProbe();
        std::string state = "state-" + std::to_string(++stateCalls);
        destData.append(state.data(), state.size());
    }

    std::function<void()> duringCall;
    int stateCallsSoFar() const { return stateCalls; }

private:
    void runProbe()
    {
        if (duringCall)
            duringCall();
    }

    int stateCalls = 0;
};

class EditorCapture : public ::testing::Test {
protected:
    EditorCapture() { engine.useEditorProcessors({ &processor }); }
    ~EditorCapture() override { engine.release(); }

    /// Runs `query` on another thread, as the control thread or the shutdown
    /// would, and gives its result if it came back within a second.
    std::optional<std::string> fromOtherThread(std::function<std::string()> query)
    {
        auto answer = std::async(std::launch::async, query);
        if (answer.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
            stuck.push_back(std::move(answer)); // joined when the plug-in call is over
            return std::nullopt;
        }
        return answer.get();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    fixtures::LogCapture log;
    ProbedProcessor processor;
    JuceFxEngine engine;
    std::vector<std::future<std::string>> stuck;
};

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
