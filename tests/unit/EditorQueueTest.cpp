// The editor command queue and its retry rules, in this process with fake
// processors; this thread is JUCE's message thread.

#include "FakeProcessor.h"
#include "LogCapture.h"

#include "rackrunner/chain/JuceFxEngine.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using fixtures::FakeProcessor;

namespace {

// The engine takes these codes as plain integers, so they have to match its own numbering.
constexpr std::int32_t kOpen = 0, kClose = 1, kShow = 2, kHide = 3, kResize = 4, kCapture = 5;

// The chain has three slots: slot 0 has an editor of 300x200 and the state "abc", slot 1 has no
// processor, and slot 2 has a processor that gives no editor when asked.
class EditorQueue : public ::testing::Test {
protected:
    EditorQueue() { engine.useEditorProcessors({ &withEditor, nullptr, &withoutEditor }); }

    // The engine was given the addresses of the fakes and may still hold an open editor when a
    // test ends, so it releases them while all members are alive.
    ~EditorQueue() override { engine.release(); }

    // Queuing only records the command; the pump carries it out on this thread, so the result can
    // be checked as soon as this returns.
    void run(std::uint32_t slot, std::int32_t op, std::int32_t width = 0, std::int32_t height = 0)
    {
        engine.queueEditorCommand(slot, op, width, height);
        engine.pumpEditorCommands();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    fixtures::LogCapture log;
    FakeProcessor withEditor { true, 300, 200, "abc" };
    FakeProcessor withoutEditor { false };
    JuceFxEngine engine;
};

TEST_F(EditorQueue, OpenKeepsTheEditorsOwnSizeOrAppliesTheRequestedOne)
{
    run(0, kOpen);
    ASSERT_NE(engine.editorForSlot(0), nullptr);
    EXPECT_EQ(engine.editorForSlot(0)->getWidth(), 300);
    EXPECT_TRUE(engine.isEditorOpen(0));
    EXPECT_TRUE(engine.isEditorShown(0));
    EXPECT_TRUE(log.contains("[JuceFxEngine] slot 0 editor open 300x200\n"));

    run(0, kClose);
    run(0, kOpen, 800, 600);
    EXPECT_EQ(engine.editorForSlot(0)->getWidth(), 800);
    EXPECT_EQ(engine.editorForSlot(0)->getHeight(), 600);
    EXPECT_TRUE(log.contains("[JuceFxEngine] slot 0 editor open 800x600\n"));
}

TEST_F(EditorQueue, OpenOnAHiddenEditorShowsTheSameEditorAgain)
{
    run(0, kOpen);
    auto* editor = engine.editorForSlot(0);
    run(0, kHide);
    EXPECT_TRUE(engine.isEditorOpen(0));
    EXPECT_FALSE(engine.isEditorShown(0));
    EXPECT_FALSE(editor->isVisible());

    // Opening again must not ask the plug-in for a second editor: the pointer stays the same and
    // the request count stays at 1, while the new size is still applied.
    run(0, kOpen, 640, 480);
    EXPECT_EQ(engine.editorForSlot(0), editor);
    EXPECT_TRUE(engine.isEditorShown(0));
    EXPECT_EQ(editor->getWidth(), 640);
    EXPECT_TRUE(log.contains("[JuceFxEngine] slot 0 editor ALREADY open — re-show\n"));
    EXPECT_EQ(withEditor.editorRequests(), 1);
}

TEST_F(EditorQueue, ResizeNeedsBothSidesAndCloseDeletesTheEditor)
{
    run(0, kOpen);
    // A zero height drops the whole request, so the width stays at 300 instead of becoming 500.
    run(0, kResize, 500, 0);
    EXPECT_EQ(engine.editorForSlot(0)->getWidth(), 300);
    run(0, kResize, 500, 320);
    EXPECT_EQ(engine.editorForSlot(0)->getHeight(), 320);

    run(0, kClose);
    EXPECT_FALSE(engine.isEditorOpen(0));
    EXPECT_EQ(engine.editorForSlot(0), nullptr);
    // Counts the editors that still exist, which tells a deleted editor from one that is merely
    // hidden or forgotten by the engine.
    EXPECT_EQ(FakeProcessor::liveEditors(), 0);
    EXPECT_TRUE(log.contains("[JuceFxEngine] slot 0 editor closed\n"));
    EXPECT_FALSE(engine.hasPendingEditorWork());
}

TEST_F(EditorQueue, CommandsForMissingSlotsOrPluginsAreDropped)
{
    // Slot 5 lies outside the chain of three, and the command is dropped with a log line.
    run(5, kOpen);
    EXPECT_TRUE(log.contains("[JuceFxEngine] editor cmd slot 5 ngoài chain (3) — bỏ qua\n"));

    // Slot 1 is inside the chain but empty. Show and capture pass without a word; only an open
    // reports the missing processor, and it leaves no retry behind.
    run(1, kShow);
    run(1, kCapture);
    EXPECT_EQ(log.count("slot 1"), 0) << log.text();
    run(1, kOpen);
    EXPECT_EQ(log.count("[JuceFxEngine] slot 1 không có processor (bypass/fail) — không mở editor\n"), 1);
    EXPECT_FALSE(engine.isEditorOpen(1));
    EXPECT_FALSE(engine.hasPendingEditorWork());
}

TEST_F(EditorQueue, CaptureStoresTheStateUntilTakenOnce)
{
    run(0, kCapture);
    EXPECT_TRUE(log.contains("[JuceFxEngine] slot 0 captured 3 bytes\n"));
    EXPECT_EQ(engine.takeCapturedState(0), "abc");
    // Taking the state empties the slot, so a second take gives an empty string, the same answer
    // as for slot 9, which does not exist.
    EXPECT_EQ(engine.takeCapturedState(0), "");
    EXPECT_EQ(engine.takeCapturedState(9), "");
}

TEST_F(EditorQueue, CloseAllEditorsQueuesOneCloseForEachOpenEditor)
{
    // With no editor open there is nothing to close, so the queue must stay empty.
    engine.closeAllEditors();
    EXPECT_FALSE(engine.hasPendingEditorWork());
    run(0, kOpen);
    // This only queues the close; the editor goes in the pump that follows.
    engine.closeAllEditors();
    engine.pumpEditorCommands();
    EXPECT_FALSE(engine.anyEditorOpen());
    EXPECT_EQ(log.count(" editor closed\n"), 1);
}

// Pumps every 30 ms, as the GUI thread does while editor work is pending.
void pumpFor(JuceFxEngine& engine, std::chrono::milliseconds duration)
{
    auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        engine.pumpEditorCommands();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

TEST_F(EditorQueue, AnOpenWithoutEditorIsRetriedTwiceASecondApart)
{
    auto begin = std::chrono::steady_clock::now();
    run(2, kOpen, 400, 300);
    // The first retry is due about 1000 ms after the refusal, so 900 ms of pumping must not show
    // it.
    pumpFor(engine, std::chrono::milliseconds(900));
    EXPECT_EQ(log.count("[JuceFxEngine] M14 retry open slot 2 lần 1\n"), 0);
    // Brings the total to about 3500 ms: the retries fall near 1000 and 2000 ms, and a third would
    // have had time to show up. The open and two retries make the three editor requests expected
    // below.
    pumpFor(engine, std::chrono::milliseconds(2600));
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
        // Longer than the one-second delay, so a delay counted from the start of the pump would
        // already be over when this call returns.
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
    // 800 ms after the refusal is about 2000 ms after the pump began, so a retry seen here would
    // mean that the delay was counted from the wrong moment.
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
    // Runs past the moment when the retry would have been due, so its absence shows that the close
    // removed it and not that the test ended early.
    pumpFor(engine, std::chrono::milliseconds(1200));
    EXPECT_EQ(log.count("M14 retry"), 0);
    EXPECT_EQ(withoutEditor.editorRequests(), 1);
}

} // namespace
