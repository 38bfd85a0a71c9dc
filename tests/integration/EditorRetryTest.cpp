// The editor command queue's retries of an open that found no editor, which
// come a second apart on the clock, in this process with fake processors;
// this thread is JUCE's message thread.

#include "EditorQueueFixture.h"

#include "rackrunner/chain/JuceFxEngine.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using fixtures::EditorQueue;
using fixtures::FakeProcessor;

namespace {

constexpr std::int32_t kOpen = 0, kClose = 1;

// Pumps every 30 ms, as the GUI thread does while editor work is pending,
// until `duration` has passed.
void pumpFor(JuceFxEngine& engine, std::chrono::milliseconds duration)
{
    auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        engine.pumpEditorCommands();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

// As pumpFor, and once more after `duration` has passed, however late the
// pumps came: what falls due within it has had its pump.
void pumpPast(JuceFxEngine& engine, std::chrono::milliseconds duration)
{
    pumpFor(engine, duration);
    engine.pumpEditorCommands();
}

// Pumps every 30 ms while editor work is pending, for at most `limit`.
void pumpWhilePending(JuceFxEngine& engine, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (engine.hasPendingEditorWork() && std::chrono::steady_clock::now() < end) {
        engine.pumpEditorCommands();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

TEST_F(EditorQueue, AnOpenWithoutEditorIsRetriedTwiceASecondApart)
{
    auto begin = std::chrono::steady_clock::now();
    run(2, kOpen, 400, 300);
    pumpFor(engine, std::chrono::milliseconds(900));
    EXPECT_EQ(log.count("[JuceFxEngine] M14 retry open slot 2 lần 1\n"), 0);
    // Until the last retry is done, however late the machine pumps; a retry
    // that never comes leaves the work pending past the limit.
    pumpWhilePending(engine, std::chrono::seconds(20));
    auto elapsed = std::chrono::steady_clock::now() - begin;

    EXPECT_EQ(log.count("[JuceFxEngine] slot 2 createEditorIfNeeded null (plugin không có UI)\n"), 3) << log.text();
    EXPECT_EQ(log.count("[JuceFxEngine] M14 retry open slot 2 lần 1\n"), 1);
    EXPECT_EQ(log.count("[JuceFxEngine] M14 retry open slot 2 lần 2\n"), 1);
    EXPECT_EQ(log.count("M14 retry"), 2);
    EXPECT_EQ(withoutEditor.editorRequests(), 3);
    EXPECT_FALSE(engine.hasPendingEditorWork());
    EXPECT_GE(elapsed, std::chrono::milliseconds(2000));
}

/// Answers its editor call with nothing, after longer than the retry delay.
class SlowProcessorWithoutEditor : public FakeProcessor {
public:
    SlowProcessorWithoutEditor()
        : FakeProcessor(false)
    { }
    juce::AudioProcessorEditor* createEditor() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        return FakeProcessor::createEditor();
    }
};

// The retry delay runs from the failed answer, not from the start of the pump
// that asked: a slow refusal is not asked again at once.
TEST(EditorQueueSlowPlugin, TheRetryComesASecondAfterASlowRefusal)
{
    juce::ScopedJuceInitialiser_GUI juce;
    fixtures::LogCapture log;
    SlowProcessorWithoutEditor slow;
    JuceFxEngine engine;
    engine.useEditorProcessors({ &slow });
    engine.queueEditorCommand(0, kOpen, 0, 0);
    engine.pumpEditorCommands();
    EXPECT_EQ(log.count("M14 retry"), 0) << log.text();
    pumpFor(engine, std::chrono::milliseconds(800));
    EXPECT_EQ(log.count("M14 retry"), 0) << log.text();
    EXPECT_EQ(slow.editorRequests(), 1);
    engine.release();
}

TEST_F(EditorQueue, CloseCancelsAPendingRetry)
{
    run(2, kOpen);
    run(2, kClose);
    EXPECT_FALSE(engine.hasPendingEditorWork());
    pumpPast(engine, std::chrono::milliseconds(1200));
    EXPECT_EQ(log.count("M14 retry"), 0);
    EXPECT_EQ(withoutEditor.editorRequests(), 1);
}

} // namespace
