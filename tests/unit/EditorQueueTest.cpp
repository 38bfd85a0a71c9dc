// The editor command queue and its rules, in this process with fake
// processors; this thread is JUCE's message thread. The retries, which come
// a second apart, are in the integration tests (EditorRetryTest.cpp).

#include "EditorQueueFixture.h"

#include <gtest/gtest.h>

using fixtures::EditorQueue;
using fixtures::FakeProcessor;

namespace {

// These codes go in as the second argument of run(), after the slot. Open and resize can be
// followed by a width and a height; the other commands here are sent without them.
constexpr std::int32_t kOpen = 0, kClose = 1, kShow = 2, kHide = 3, kResize = 4, kCapture = 5;

TEST_F(EditorQueue, OpenKeepsTheEditorsOwnSizeOrAppliesTheRequestedOne)
{
    run(0, kOpen);
    ASSERT_NE(engine.editorForSlot(0), nullptr);
    EXPECT_EQ(engine.editorForSlot(0)->getWidth(), 300);
    EXPECT_TRUE(engine.isEditorOpen(0));
    EXPECT_TRUE(engine.isEditorShown(0));
    EXPECT_TRUE(log.contains("[JuceFxEngine] slot 0 editor open 300x200\n"));

    // The close has to come first: an open on a slot that still has its editor shows that one
    // again and logs another line, so the 800x600 line would never appear.
    run(0, kClose);
    run(0, kOpen, 800, 600);
    EXPECT_EQ(engine.editorForSlot(0)->getWidth(), 800);
    EXPECT_EQ(engine.editorForSlot(0)->getHeight(), 600);
    EXPECT_TRUE(log.contains("[JuceFxEngine] slot 0 editor open 800x600\n"));
}

TEST_F(EditorQueue, OpenOnAHiddenEditorShowsTheSameEditorAgain)
{
    // Hiding keeps the editor object, so the pointer taken here stays valid across the hide and
    // can be compared after the second open. The single editor request at the end confirms that
    // the processor was not asked again, although the new size was still applied.
    run(0, kOpen);
    auto* editor = engine.editorForSlot(0);
    run(0, kHide);
    EXPECT_TRUE(engine.isEditorOpen(0));
    EXPECT_FALSE(engine.isEditorShown(0));
    EXPECT_FALSE(editor->isVisible());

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
    // One side of zero voids the whole command: the width stays 300 although 500 was asked for.
    run(0, kResize, 500, 0);
    EXPECT_EQ(engine.editorForSlot(0)->getWidth(), 300);
    run(0, kResize, 500, 320);
    EXPECT_EQ(engine.editorForSlot(0)->getHeight(), 320);

    run(0, kClose);
    EXPECT_FALSE(engine.isEditorOpen(0));
    EXPECT_EQ(engine.editorForSlot(0), nullptr);
    // The fake processors count their live editors, which tells a deleted editor from one the
    // engine has merely forgotten.
    EXPECT_EQ(FakeProcessor::liveEditors(), 0);
    EXPECT_TRUE(log.contains("[JuceFxEngine] slot 0 editor closed\n"));
    EXPECT_FALSE(engine.hasPendingEditorWork());
}

TEST_F(EditorQueue, CommandsForMissingSlotsOrPluginsAreDropped)
{
    run(5, kOpen);
    EXPECT_TRUE(log.contains("[JuceFxEngine] editor cmd slot 5 ngoài chain (3) — bỏ qua\n"));

    // Slot 1 lies inside the chain of three but has no processor. Show and capture leave no line
    // in the log, whereas open reports the slot once and is not kept as pending work.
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
    // Taking the state also clears it, so a second take finds nothing. Slot 9, outside the chain,
    // gives the same answer instead of failing.
    EXPECT_EQ(engine.takeCapturedState(0), "abc");
    EXPECT_EQ(engine.takeCapturedState(0), "");
    EXPECT_EQ(engine.takeCapturedState(9), "");
}

TEST_F(EditorQueue, CloseAllEditorsQueuesOneCloseForEachOpenEditor)
{
    engine.closeAllEditors();
    EXPECT_FALSE(engine.hasPendingEditorWork());
    run(0, kOpen);
    // This only queues the close; the editor goes when the queue is pumped.
    engine.closeAllEditors();
    engine.pumpEditorCommands();
    EXPECT_FALSE(engine.anyEditorOpen());
    EXPECT_EQ(log.count(" editor closed\n"), 1);
}

} // namespace
