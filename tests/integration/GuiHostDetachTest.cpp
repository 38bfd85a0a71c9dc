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

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <filesystem>
#include <string>
#include <unistd.h>
#endif

namespace {

using fixtures::waitFor;

/// The thread that calls a plug-in, noted from inside the call, so that a
/// test can wait for that thread's end after it has been detached.
class CallingThread {
public:
    CallingThread() = default;
    CallingThread(const CallingThread&) = delete;
    CallingThread& operator=(const CallingThread&) = delete;
#ifdef _WIN32
    ~CallingThread()
    {
        if (handle != nullptr)
            CloseHandle(handle);
    }
    void note()
    {
        if (handle == nullptr)
            handle = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
    }
    bool waitForEnd(int timeoutMs) const
    {
        return handle != nullptr && WaitForSingleObject(handle, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
    }

private:
    HANDLE handle = nullptr;
#else
    void note()
    {
        if (id == 0)
            id = gettid();
    }
    // A thread's entry in /proc goes once the thread has ended.
    bool waitForEnd(int timeoutMs) const
    {
        const std::string entry = "/proc/self/task/" + std::to_string(id);
        return id != 0 && waitFor([&] { return !std::filesystem::exists(entry); }, timeoutMs);
    }

private:
    pid_t id = 0;
#endif
};

std::atomic<bool> editorCallStarted { false };

/// Blocks in its editor call for longer than the host waits for its thread.
class HangingProcessor : public fixtures::FakeProcessor {
public:
    explicit HangingProcessor(CallingThread& caller)
        : FakeProcessor(true)
        , caller(caller)
    { }
    juce::AudioProcessorEditor* createEditor() override
    {
        caller.note();
        editorCallStarted = true;
        platform::sleepMs(3500);
        return nullptr;
    }

private:
    CallingThread& caller;
};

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
    // Both outlive the test should the GUI thread never end. The plug-in is
    // deleted by hand only after that thread has ended, as a plug-in would be.
    static CallingThread guiThread;
    static HangingProcessor* processor = nullptr;
    auto engine = std::make_shared<JuceFxEngine>();
    std::weak_ptr<JuceFxEngine> watch = engine;
    auto host = std::make_unique<JuceFxGuiHost>(engine);
    host->start();
    host->callOnGuiThreadAndWait([&] {
        processor = new HangingProcessor(guiThread); // NOLINT: lives past this test's scope on purpose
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
    // The thread comes back from the plug-in, tears down, lets go and ends;
    // only then may the plug-in go, and the process end.
    ASSERT_TRUE(guiThread.waitForEnd(20000)) << log.text();
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(log.contains("[JuceFxGuiHost] teardown done\n")) << log.text();
    delete processor; // NOLINT
}

} // namespace
