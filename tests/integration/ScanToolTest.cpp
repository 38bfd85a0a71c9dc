// tidewell-scan run as a program on real plug-ins and on plug-ins that crash
// or hang while they load.
#include "ToolRun.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string sdkPlugin(const char* name) { return std::string(TIDEWELL_PLUGIN_DIR) + "/" + name; }

fixtures::ToolRun::Result scan(const std::vector<std::string>& args)
{
    return fixtures::ToolRun::run(TIDEWELL_SCAN_PATH, args, 120000);
}

struct ScanCase {
    const char* label;
    std::string path;
    std::vector<std::string> expected; ///< texts the plug-in's line must hold
};

class ScanTool : public ::testing::Test {
protected:
    // The name comes from the run's seed, not from the test, so the tests of one run use the same
    // path in turn. That works because SetUp creates the folder and TearDown removes it with all
    // its contents.
    std::filesystem::path scratch = std::filesystem::temp_directory_path()
        / ("tidewell-scan-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    void SetUp() override { std::filesystem::create_directories(scratch); }
    void TearDown() override { std::filesystem::remove_all(scratch); }
};

TEST_F(ScanTool, DescribesEachPluginOrSaysWhyNot)
{
    std::string garbage = (scratch / "garbage.so").string();
    std::ofstream(garbage) << "not a library";
    const std::vector<ScanCase> cases = {
        { "VST3 effect", sdkPlugin("again.vst3"),
            { "vst3  effect  AGain VST3 — Steinberg", "2 in / 2 out", "3 parameters" } },
        { "VST3 instrument", sdkPlugin("mda-vst3.vst3"), { "vst3  instrument  mda DX10" } },
        { "VST3 with latency", "/usr/lib/vst3/ZaMaximX2.vst3", { "effect  ZaMaximX2", "latency 480" } },
        { "VST2 instrument", "/usr/lib/vst/Kars-vst.so", { "vst2  instrument  Kars", "0 in / 1 out" } },
        { "VST2 crashing in effOpen", std::string(TIDEWELL_VST2_TEST_PLUGIN_DIR) + "/vst2-fault-open.so",
            { "vst2  crashed", "signal" } },
        { "library that is no plug-in", garbage, { "vst2  failed", "not a plug-in: " } },
        { "library that hangs while loading", TIDEWELL_HANG_LIBRARY, { "vst2  timeout", "no answer within 2000 ms" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Real plug-ins get all the time a loaded machine may need; only the
        // hanging library is to run into the limit.
        const bool hangs = c.path == TIDEWELL_HANG_LIBRARY;
        auto result = scan({ "--timeout", hangs ? "2000" : "30000", c.path });
        ASSERT_EQ(result.exitCode, 0) << result.err;
        for (const auto& text : c.expected)
            EXPECT_NE(result.out.find(text), std::string::npos) << result.out;
        EXPECT_NE(result.out.find(c.path), std::string::npos) << result.out;
    }
}

TEST_F(ScanTool, JsonListsEveryPluginOfTheFoldersNamedByTheEnvironment)
{
    std::filesystem::create_directories(scratch / "vst3");
    std::filesystem::copy(
        sdkPlugin("again.vst3"), scratch / "vst3" / "again.vst3", std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(scratch / "vst2");
    std::filesystem::copy("/usr/lib/vst/Kars-vst.so", scratch / "vst2" / "Kars-vst.so");
    std::string home = (scratch / "home").string();
    std::filesystem::create_directories(home);
    // Only the named folders and the (empty) home folders: the system's
    // folders are listed too, so the test looks for its own two entries.
    auto result = fixtures::ToolRun::run("/usr/bin/env",
        { "VST3_PATH=" + (scratch / "vst3").string(), "VST_PATH=" + (scratch / "vst2").string(), "HOME=" + home,
            TIDEWELL_SCAN_PATH, "--json" },
        300000);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_FALSE(result.out.empty());
    EXPECT_EQ(result.out.front(), '[');
    for (const char* entry :
        { "\"format\":\"vst3\",\"status\":\"ok\",\"name\":\"AGain VST3\"", "\"name\":\"Kars\",\"vendor\":\"falkTX\"" })
        EXPECT_NE(result.out.find(entry), std::string::npos) << result.out.substr(0, 2000);
    // Debian installs Linux VST2 builds such as dragonfly-reverb under lxvst.
    const std::string lxvst = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";
    ASSERT_TRUE(std::filesystem::exists(lxvst)) << "scripts/setup installs dragonfly-reverb";
    EXPECT_NE(result.out.find("\"path\":\"" + lxvst + "\""), std::string::npos);
    EXPECT_LT(result.out.find((scratch / "vst3").string()), result.out.find("/usr/lib/vst3/"))
        << "the folders of VST3_PATH come first";
}

TEST_F(ScanTool, AFolderIsSearchedAndAnArgumentThatIsNoPluginIsListedAsFailed)
{
    const auto plugins = scratch / "plugins";
    std::filesystem::create_directories(plugins / "more");
    std::filesystem::copy(
        sdkPlugin("again.vst3"), plugins / "more" / "again.vst3", std::filesystem::copy_options::recursive);
    std::ofstream(plugins / "notes.txt") << "not a plug-in";
    const std::string notAPlugin = (scratch / "notes.txt").string();
    std::ofstream(notAPlugin) << "not a plug-in";
    std::vector<std::string> expected = { "unknown  failed  " + notAPlugin + "  (neither a .vst3 bundle",
        "vst3  effect  AGain VST3", (plugins / "more" / "again.vst3").string() };
#ifndef _WIN32
    // DPF's Linux build: a VST2 version of 65792 (0x010100), shown byte by byte.
    std::filesystem::copy("/usr/lib/vst/Kars-vst.so", plugins / "Kars-vst.so");
    expected.push_back("vst2  instrument  Kars — falkTX 1.1.0  0 in / 1 out");
#endif
    auto result = scan({ "--timeout", "30000", notAPlugin, plugins.string() });
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const std::string& text : expected)
        EXPECT_NE(result.out.find(text), std::string::npos) << text << " in " << result.out;
    EXPECT_EQ(result.out.find((plugins / "notes.txt").string()), std::string::npos)
        << "a folder's other files are not listed";
}

/// The "class ID" of each line of a scan, in order.
std::vector<std::string> classIdsOf(const std::string& out)
{
    std::vector<std::string> ids;
    for (std::size_t at = out.find(", class "); at != std::string::npos; at = out.find(", class ", at + 1))
        ids.push_back(out.substr(at + 8, 32));
    return ids;
}

// Each class of a bundle is one line with its name and id; a bundle without
// module info gets its ids from its factory, the same ones.
TEST_F(ScanTool, ListsTheClassesOfABundleWithTheirIds)
{
    const std::string mda = sdkPlugin("mda-vst3.vst3");
    if (!std::filesystem::exists(mda))
        GTEST_SKIP() << "mda-vst3.vst3 not built";
    auto withInfo = scan({ "--timeout", "60000", mda });
    ASSERT_EQ(withInfo.exitCode, 0) << withInfo.err;
    const std::vector<std::string> ids = classIdsOf(withInfo.out);
    EXPECT_EQ(ids.size(), 34u) << withInfo.out;
    EXPECT_NE(withInfo.out.find("vst3  instrument  mda DX10 — mda"), std::string::npos) << withInfo.out;
    EXPECT_NE(withInfo.out.find("mda Ambience — mda 3.7.10.0  2 in / 2 out, latency 0, 5 parameters, class "
                                "AF799E3AC94B444AB5B24FD5D3E3F9E4  "),
        std::string::npos)
        << withInfo.out;

    const auto bare = scratch / "mda-vst3.vst3";
    std::filesystem::copy(mda, bare, std::filesystem::copy_options::recursive);
    std::filesystem::remove(bare / "Contents" / "Resources" / "moduleinfo.json");
    auto withoutInfo = scan({ "--timeout", "60000", bare.string() });
    ASSERT_EQ(withoutInfo.exitCode, 0) << withoutInfo.err;
    EXPECT_EQ(classIdsOf(withoutInfo.out), ids) << withoutInfo.out;
}

#ifndef _WIN32
TEST_F(ScanTool, APluginNamedRelativeToTheCurrentFolderIsScannedFromThere)
{
    // /usr/lib/vst is not on the library search path: only the current folder finds it.
    auto result = fixtures::ToolRun::run(
        "/usr/bin/env", { "-C", "/usr/lib/vst", TIDEWELL_SCAN_PATH, "--timeout", "30000", "Kars-vst.so" }, 120000);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("vst2  instrument  Kars"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("/usr/lib/vst/Kars-vst.so"), std::string::npos) << result.out;
}
#endif

TEST_F(ScanTool, UsageErrorsSayTryHelp)
{
    for (std::vector<std::string> args : { std::vector<std::string> { "--bogus" }, { "--timeout", "soon" }, { "-" } }) {
        auto result = scan(args);
        EXPECT_EQ(result.exitCode, 2) << args[0];
        EXPECT_NE(result.err.find("try --help"), std::string::npos) << result.err;
    }
    auto help = scan({ "-h" });
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: tidewell-scan"), std::string::npos);
}

#ifndef _WIN32
// POSIX only: the environment set by env(1). A temporary folder that is not
// one makes the standard library throw; the scan says so and exits, it does
// not abort.
TEST_F(ScanTool, AnUnexpectedErrorIsReportedNotAborted)
{
    const std::string notAFolder = (scratch / "plain").string();
    std::ofstream(notAFolder) << "x";
    auto result = fixtures::ToolRun::run(
        "/usr/bin/env", { "TMPDIR=" + notAFolder, TIDEWELL_SCAN_PATH, sdkPlugin("again.vst3") }, 120000);
    EXPECT_EQ(result.exitCode, 70) << result.err;
    EXPECT_NE(result.err.find("tidewell-scan: unexpected error: "), std::string::npos) << result.err;
}
#endif

} // namespace
