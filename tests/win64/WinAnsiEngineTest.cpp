// The engine-side library in a process that declares no UTF-8 code page, as
// a workstation may not: its narrow strings are in the ANSI code page (1252
// here). The library takes every path as UTF-8 all the same, so a job, log
// and capture file in folders named in and outside that code page are found.
#include "BridgeRun.h"
#include "TestEnvironment.h"

#include "engine/FxEditorControl.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <windows.h>

namespace fs = std::filesystem;

using fixtures::u8path;
using fixtures::utf8;

namespace {

TEST(AnsiEngine, TheLibraryReachesItsFilesByTheirUtf8Names)
{
    const std::string again = fixtures::sdkPlugin("again.vst3");
    if (again.empty())
        GTEST_SKIP() << "again.vst3 not built";
    ASSERT_EQ(GetACP(), 1252u) << "this program is to run in the ANSI code page";
    fixtures::TempHome home;
    // "café" is in code page 1252, "Łódź 日本" is not.
    for (const std::string name : { "caf\xc3\xa9",
             "\xc5\x81\xc3\xb3"
             "d\xc5\xba \xe6\x97\xa5\xe6\x9c\xac" }) {
        SCOPED_TRACE(name);
        fixtures::TempDir root;
        const fs::path folder = root.path() / u8path(name);
        fs::create_directories(folder);
        fs::copy(u8path(again), folder / "again.vst3", fs::copy_options::recursive);
        fixtures::BridgeRun run;
        run.folder = utf8(folder);
        tidewell::FxJobFile job;
        job.chain.push_back({ "vst3", utf8(folder / "again.vst3"), "", false });
        ASSERT_TRUE(run.start(job)) << run.client.errorText() << "\n" << run.log();
        // The slot's state comes from the bridge's log, which the library reads.
        ASSERT_EQ(run.client.slotStatus().size(), 1u);
        EXPECT_EQ(run.client.slotStatus()[0].state, tidewell::FxSlotStatus::State::loaded)
            << run.client.slotStatus()[0].reason << "\n"
            << run.log();
        tidewell::FxEditorControl control(run.client, run.jobPath());
        EXPECT_TRUE(control.capture(0)) << run.log();
        EXPECT_EQ(run.stop(), 0) << run.log();
    }
}

} // namespace
