// The engine-side library in a process that declares no UTF-8 code page, as
// a workstation may not: its narrow strings are in the ANSI code page (1252
// here). The library takes every path as UTF-8 all the same, so a job, log
// and capture file in folders named in and outside that code page are found.
#include "BridgeRun.h"
#include "TestEnvironment.h"

#include "tidewell/FxEditorControl.h"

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

// A user's temporary folder may be named outside the code page (the user's
// name is part of it): the bridge's log file goes there when the engine names
// none, and the slot states are read back from it.
TEST(AnsiEngine, TheBridgeLogGoesToATemporaryFolderNamedOutsideTheCodePage)
{
    const std::string again = fixtures::sdkPlugin("again.vst3");
    if (again.empty())
        GTEST_SKIP() << "again.vst3 not built";
    fixtures::TempHome home;
    fixtures::TempDir root;
    const fs::path temporary = root.path()
        / u8path("\xc5\x81\xc3\xb3"
                 "d\xc5\xba \xe6\x97\xa5\xe6\x9c\xac");
    fs::create_directories(temporary);
    std::wstring previous(32768, L'\0');
    previous.resize(GetEnvironmentVariableW(L"TMP", previous.data(), static_cast<DWORD>(previous.size())));
    ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", temporary.wstring().c_str()));
    struct Restore {
        std::wstring value;
        ~Restore() { SetEnvironmentVariableW(L"TMP", value.empty() ? nullptr : value.c_str()); }
    } restore { previous };

    fixtures::BridgeRun run;
    ASSERT_TRUE(run.client.open(run.settings)) << run.client.errorText();
    tidewell::FxBridgeClient::Launch launch;
    launch.rackrunnerPath = run.program;
    launch.jobPath = run.jobPath();
    tidewell::FxJobFile job;
    job.chain.push_back({ "vst3", again, "", false });
    ASSERT_TRUE(run.client.launch(job, launch)) << run.client.errorText();
    ASSERT_EQ(run.client.slotStatus().size(), 1u);
    EXPECT_EQ(run.client.slotStatus()[0].state, tidewell::FxSlotStatus::State::loaded)
        << run.client.slotStatus()[0].reason;
    std::size_t logs = 0;
    for (const auto& entry : fs::directory_iterator(temporary))
        logs += entry.path().extension() == ".log" ? 1 : 0;
    EXPECT_EQ(logs, 1u);
    EXPECT_EQ(run.stop(), 0);
}

} // namespace
