// A GUI thread that hangs in a plug-in's editor call past the 2 s limit is
// detached; the host and the engine are then let go while that thread still
// runs. It must finish without touching freed memory (the sanitizer pass of
// the test command checks that), and everything is freed once it ends.
#include "FakeProcessor.h"
#include "LogCapture.h"
#include "TestEnvironment.h"
#include "XvfbSession.h"

#include "rackrunner/chain/EditorSlot.h"
#include "rackrunner/chain/JuceFxEngine.h"
#include "rackrunner/editors/JuceFxGuiHost.h"

#include "platform/Clock.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace {

std::atomic<bool> editorCallStarted { false };

/// Blocks in its editor call for longer than the host waits for its thread.
class HangingProcessor : public fixtures::FakeProcessor {
public:
    HangingProcessor()
        : FakeProcessor(true)
    { }
    juce::AudioProcessorEditor* createEditor() override
    {
        editorCallStarted = true;
        platform::sleepMs(3500);
        return nullptr;
    }
};

using fixtures::waitFor;

TEST(GuiHostDetach, HangingEditorCallIsDetachedAndNothingItReachesIsFreedUnderIt)
{
#ifndef _WIN32
    // Without a display the host refuses every editor.
    fixtures::XvfbSession& xvfb = fixtures::sharedXvfb();
    if (xvfb.missingPrograms())
        GTEST_SKIP() << xvfb.error();
    ASSERT_TRUE(xvfb.ok()) << xvfb.error();
#endif
    fixtures::LogCapture log;
    // Deleted by hand only after the GUI thread has ended, as a plug-in would be.
    static HangingProcessor* processor = nullptr;
    auto engine = std::make_shared<JuceFxEngine>();
    std::weak_ptr<JuceFxEngine> watch = engine;
    auto host = std::make_unique<JuceFxGuiHost>(engine);
    host->start();
    host->callOnGuiThreadAndWait([&] {
        processor = new HangingProcessor(); // NOLINT: lives past this test's scope on purpose
        engine->useEditorProcessors({ processor });
    });
    engine->queueEditorCommand(0, static_cast<std::int32_t>(EditorOp::Open), 0, 0);
    ASSERT_TRUE(waitFor([] { return editorCallStarted.load(); }, 5000));

    host->stop();
    EXPECT_TRUE(host->detached());
    EXPECT_TRUE(log.contains("[JuceFxGuiHost] stop begin\n"));
    EXPECT_TRUE(log.contains("[JuceFxGuiHost] GUI thread không thoát trong 2s — detach\n")) << log.text();
    EXPECT_FALSE(log.contains("[JuceFxGuiHost] stop joined"));

    host.reset();
    engine.reset();
    EXPECT_FALSE(watch.expired()) << "the detached thread keeps the engine alive";
    // The thread comes back from the plug-in, tears down and lets go.
    EXPECT_TRUE(waitFor([&] { return watch.expired(); }, 10000)) << log.text();
    EXPECT_TRUE(waitFor([&] { return log.contains("[JuceFxGuiHost] teardown done\n"); }, 5000)) << log.text();
    platform::sleepMs(100); // the thread's last steps after its teardown line
    delete processor; // NOLINT
}

} // namespace
