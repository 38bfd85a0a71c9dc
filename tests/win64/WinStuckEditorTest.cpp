// The real rackrunner.exe with a test effect whose editor call hangs for
// 30 s: stopped meanwhile, the bridge leaves its GUI thread inside the
// plug-in and ends at once with exit code 0 and its lines in order, without
// unloading the plug-in's library under that thread (as ExitProcess would,
// through the library's DLL_PROCESS_DETACH).
#include "BridgeRun.h"

#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "tidewell/FxEditorControl.h"

#include <gtest/gtest.h>

using namespace tidewell;
using fixtures::BridgeRun;

namespace {

bool contains(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }

TEST(RackrunnerStuckEditor, TheBridgeEndsAtOncePastAHangingEditorCall)
{
    fixtures::TempHome home;
    BridgeRun run;
    FxJobFile job;
    job.chain.push_back({ "vst3", std::string(TIDEWELL_VST3_TEST_PLUGIN_DIR) + "/vst3-hang-view.vst3", "", false });
    ASSERT_TRUE(run.start(job)) << run.client.errorText() << "\n" << run.log();
    FxEditorControl control(run.client, run.jobPath());
    ASSERT_TRUE(control.open(0));
    ASSERT_TRUE(
        fixtures::waitFor([&] { return contains(run.log(), "[vst3-hang-view] createView blocks 30000 ms\n"); }, 15000))
        << run.log();

    EXPECT_EQ(run.stop(), 0) << run.client.errorText() << "\n" << run.log();
    const std::string log = run.log();
    auto detached = log.find("[JuceFxGuiHost] GUI thread không thoát trong 2s — detach\n");
    auto exit = log.find("[JuceFxLoop] exit processed=");
    ASSERT_NE(detached, std::string::npos) << log;
    ASSERT_NE(exit, std::string::npos) << log;
    EXPECT_LT(detached, exit);
    EXPECT_FALSE(contains(log.substr(exit), "[vst3-hang-view] library unloaded\n")) << log.substr(exit);
}

// With its parent gone while the editor call hangs, nobody waits for the
// bridge's audio: it leaves at once, its log written, instead of waiting out
// the release and the GUI thread's 2 s.
TEST(RackrunnerStuckEditor, TheBridgeLeavesAtOnceWhenItsParentDies)
{
    fixtures::TempHome home;
    BridgeRun run;
    ASSERT_TRUE(run.client.open(run.settings)) << run.client.errorText();
    FxJobFile job;
    job.chain.push_back({ "vst3", std::string(TIDEWELL_VST3_TEST_PLUGIN_DIR) + "/vst3-hang-view.vst3", "", false });
    std::string error;
    ASSERT_TRUE(job.writeTo(run.jobPath(), error)) << error;
    auto parent = platform::ChildProcess::start(fixtures::standInPath(), { "sleep", "60000" }, {}, error);
    ASSERT_TRUE(parent) << error;
    auto bridge = platform::ChildProcess::start(RACKRUNNER_PATH,
        { "--juce-fx", run.jobPath(), "--shm", run.client.shmName(), "--parent", std::to_string(parent->pid()) },
        { "", run.logPath() }, error);
    ASSERT_TRUE(bridge) << error;
    ASSERT_TRUE(run.client.waitReady(20000)) << run.client.errorText() << "\n" << run.log();
    ASSERT_TRUE(run.client.sendCommand(0, "ed.open", 0)) << run.client.errorText();
    ASSERT_TRUE(
        fixtures::waitFor([&] { return contains(run.log(), "[vst3-hang-view] createView blocks 30000 ms\n"); }, 15000))
        << run.log();

    parent->kill();
    ASSERT_TRUE(parent->waitForExit(5000));
    std::int64_t killed = platform::monotonicNs();
    auto code = bridge->waitForExit(10000);
    double ms = static_cast<double>(platform::monotonicNs() - killed) / 1e6;
    if (!code)
        bridge->kill();
    const std::string log = run.log();
    ASSERT_TRUE(code) << "rackrunner still runs 10 s after its parent died\n" << log;
    EXPECT_EQ(*code, 0);
    EXPECT_LT(ms, 200.0) << log;
    auto gone = log.find("[JuceFxLoop] parent gone — exiting\n");
    ASSERT_NE(gone, std::string::npos) << log;
    EXPECT_NE(log.find("[JuceFxLoop] exit processed=", gone), std::string::npos) << log;
    EXPECT_FALSE(contains(log, "[JuceFxGuiHost] GUI thread không thoát trong 2s — detach")) << log;
}

} // namespace
