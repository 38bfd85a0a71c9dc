// The real rackrunner.exe with the SDK's again, its editor opened and anchored
// through the engine's editor remote: at 100 % the window's outer top-left
// corner lands on the screen pixel the engine asked for.
#include "BridgeRun.h"
#include "TestEnvironment.h"
#include "Win32WindowProbe.h"

#include "tidewell/FxEditorControl.h"

#include <gtest/gtest.h>

using namespace tidewell;
using fixtures::BridgeRun;
using fixtures::Win32Window;
using fixtures::Win32WindowProbe;

namespace {

constexpr int kWaitMs = 15000;
// The first editor of a run comes up slowly under Wine: its font and
// graphics set-up took 8 s of a parallel run on a loaded host, and the window
// showed 12 s after the command. The bound is for a window that never comes.
constexpr int kFirstWindowMs = 60000;

/// True once `condition` holds, false after `ms`.
template <typename Condition> bool waitUntil(Condition condition, int ms = kWaitMs)
{
    return fixtures::waitFor(condition, ms);
}

} // namespace

TEST(RackrunnerEditorWindow, AnchorsLandWhereTheEngineAsked)
{
    const std::string again = fixtures::sdkPlugin("again.vst3");
    if (again.empty())
        GTEST_SKIP() << "again.vst3 not built";
    fixtures::TempHome home;
    BridgeRun run;
    FxJobFile job;
    job.chain.push_back({ "vst3", again, "", false });
    ASSERT_TRUE(run.start(job)) << run.client.errorText() << "\n" << run.log();
    FxEditorControl control(run.client, run.jobPath());
    Win32WindowProbe probe(run.client.child().pid);
    ASSERT_TRUE(control.open(0));

    Win32Window window;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const Win32Window& each : probe.windows()) {
                if (each.title == "FX slot 0" && each.visible)
                    window = each;
            }
            return window.handle != nullptr;
        },
        kFirstWindowMs))
        << run.log();
    EXPECT_EQ(window.exStyle & (WS_EX_TOOLWINDOW | WS_EX_APPWINDOW), WS_EX_TOOLWINDOW);

    struct Anchor {
        int x, y;
    };
    for (Anchor anchor : { Anchor { 420, 260 }, Anchor { 0, 0 }, Anchor { 1000, 40 } }) {
        SCOPED_TRACE(std::to_string(anchor.x) + "," + std::to_string(anchor.y));
        ASSERT_TRUE(control.setAnchor(0, anchor.x, anchor.y, 640, 480));
        EXPECT_TRUE(waitUntil([&] {
            window = Win32WindowProbe::read(window.handle);
            return window.rect.left == anchor.x && window.rect.top == anchor.y;
        })) << run.log();
        RECT framed = window.client;
        ASSERT_TRUE(
            AdjustWindowRectEx(&framed, static_cast<DWORD>(window.style), FALSE, static_cast<DWORD>(window.exStyle)));
        EXPECT_EQ(window.width(), framed.right - framed.left);
        EXPECT_EQ(window.height(), framed.bottom - framed.top);
    }
    EXPECT_EQ(run.stop(), 0) << run.log();
}
