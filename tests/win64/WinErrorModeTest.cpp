// Every process that loads plug-ins turns the loader's error dialogs off
// first (SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX), so a plug-in that
// cannot load never stops an unattended process at a dialog. The test
// plug-ins note the error mode of the process that loads them.
#include "BridgeRun.h"
#include "PortableEnv.h"
#include "SynthTestFixture.h"
#include "TestEnvironment.h"
#include "ToolRun.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

const std::string kVst3 = std::string(TIDEWELL_VST3_TEST_PLUGIN_DIR) + "/vst3-slow-state-once.vst3";
const std::string kVst2 = std::string(TIDEWELL_VST2_TEST_PLUGIN_DIR) + "/vst2-recorder.dll";

void rackrunner()
{
    fixtures::BridgeRun run;
    tidewell::FxJobFile job;
    job.chain.push_back({ "vst3", kVst3, "", false });
    ASSERT_TRUE(run.start(job)) << run.client.errorText() << "\n" << run.log();
    EXPECT_EQ(run.stop(), 0) << run.log();
}

void synthcell()
{
    synthtest::SynthRun run(kVst2);
    run.settings.format = tidewell::PluginFormat::vst2;
    ASSERT_TRUE(run.start()) << run.client.errorText() << "\n" << run.err();
    // Only the load matters here: the process is stopped however it takes it.
    EXPECT_TRUE(run.waitForOut("[Vst2Instrument] loaded ch=")) << run.out() << run.err();
    run.client.stop(10000);
}

void scanVst3() { EXPECT_EQ(fixtures::ToolRun::run(TIDEWELL_SCAN_PATH, { kVst3 }).exitCode, 0); }
void scanVst2() { EXPECT_EQ(fixtures::ToolRun::run(TIDEWELL_SCAN_PATH, { kVst2 }).exitCode, 0); }

TEST(ErrorMode, EveryProcessThatLoadsPlugInsHasTheLoaderDialogsOff)
{
    fixtures::TempDir dir;
    const std::string note = dir.file("error-modes.txt");
    fixtures::setEnv("TP_ERROR_MODE_NOTE", note);
    const struct {
        const char* what;
        void (*run)();
    } cases[] = {
        { "rackrunner", rackrunner },
        { "synthcell", synthcell },
        { "tidewell-scan, VST3", scanVst3 },
        { "tidewell-scan, VST2", scanVst2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(note.c_str());
        c.run();
        const std::string noted = fixtures::readText(note);
        ASSERT_FALSE(noted.empty()) << "the plug-in was not loaded";
        // One line per load (a scan loads twice: the probe's JUCE and its check).
        std::istringstream lines(fixtures::unixLineEnds(noted));
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line, "error mode 0x8001");
    }
    fixtures::unsetEnv("TP_ERROR_MODE_NOTE");
}

} // namespace
