// The real rackrunner.exe with a test effect whose editor call hangs for
// 30 s: stopped meanwhile, the bridge leaves its GUI thread inside the
// plug-in and ends at once with exit code 0 and its lines in order, without
// unloading the plug-in's library under that thread (as ExitProcess would,
// through the library's DLL_PROCESS_DETACH).
#include "BridgeRun.h"

#include "engine/FxEditorControl.h"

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

} // namespace
