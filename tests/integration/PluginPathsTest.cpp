// Every program and tool with the plug-ins and files where a user keeps them:
// in folders named in the user's language, inside and outside the ANSI code
// page on Windows, and under paths longer than MAX_PATH; and the same words
// from each of them for a plug-in that does not load.
#include "BridgeRun.h"
#include "SynthTestFixture.h"
#include "ToolRun.h"

#include "tidewell/FxEditorControl.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace fs = std::filesystem;

using fixtures::u8path;
using fixtures::utf8;

namespace {

// Runs the host programs on plug-ins that cannot load and on plug-ins copied into folders with
// awkward names. For the failures, each program is wrapped in a function of one signature that
// returns a Said, so a single loop can look for the same reason text in every answer. For the
// folder names, the UserFolders fixture builds a fresh UserFolder per name, and its tests load
// from it and write into it. The scan test changes the environment and, except on Windows, the
// current folder, both shared by the whole process, and resets them before it checks the result.
const std::string kHelperLibrary = std::string("tidewell-absent-helper") + fixtures::kLibrarySuffix;

std::string testVst3(const std::string& name)
{
    return utf8(u8path(TIDEWELL_VST3_TEST_PLUGIN_DIR) / u8path(name + ".vst3"));
}

// A VST2 plug-in is a plain library, so its file name ends in the platform's library suffix where
// testVst3 has a fixed ".vst3".
std::string testVst2(const std::string& name)
{
    return utf8(u8path(TIDEWELL_VST2_TEST_PLUGIN_DIR) / u8path(name + fixtures::kLibrarySuffix));
}

/// What one program says about the plug-in at a path, and whether it said it
/// with the exit code of a plug-in that did not load.
struct Said {
    // False until a program's own sign of refusal is seen. The sign differs by program: exit code
    // 4 or 5, a "failed" in the scan's list, or for rackrunner a start that succeeds all the same.
    bool refused = false;
    std::string text;
};

using Program = Said (*)(const std::string& plugin, fixtures::TempDir& dir);

// Refusal reads the other way round here: a plug-in that does not load must not keep the bridge
// from starting. A failed start therefore counts as not refused, and its error text and log go
// into the answer for the failure message.
Said rackrunner(const std::string& plugin, fixtures::TempDir&)
{
    fixtures::BridgeRun run;
    tidewell::FxJobFile job;
    job.chain.push_back({ "vst3", plugin, "", false });
    if (!run.start(job))
        return { false, run.client.errorText() + "\n" + run.log() };
    run.stop();
    // The slot passes audio through; its line says why.
    return { true, run.log() };
}

Said synthcell(const std::string& plugin, fixtures::TempDir&)
{
    // Each run gets its own shared memory name, so runs that follow one another do not meet in the
    // same block. Both streams are joined because the reason is looked for in either.
    auto result = synthtest::runSynthcell({ "--shm", fixtures::uniqueShmName("paths"), "--path", plugin });
    return { result.exitCode == 4, result.err + result.out };
}

Said synthcellVst2(const std::string& plugin, fixtures::TempDir&)
{
    auto result = synthtest::runSynthcell({ "--shm", fixtures::uniqueShmName("paths"), "--path", plugin, "--vst2" });
    return { result.exitCode == 4, result.err + result.out };
}

// The tool needs a readable input before the plug-in can be what fails, so a test signal is
// written first. Only exit code 5 counts as refusal; an error with another code makes the case
// fail. Unlike synthcell's, the text is stderr alone, so the reason has to appear there.
Said fxrender(const std::string& plugin, fixtures::TempDir& dir)
{
    const std::string input = dir.file("in.wav");
    fixtures::ToolRun::run(TIDEWELL_FXRENDER_PATH, { "--make-test-signal", input, "1" });
    auto result = fixtures::ToolRun::run(TIDEWELL_FXRENDER_PATH, { input, dir.file("out.wav"), plugin });
    return { result.exitCode == 5, result.err };
}

// Takes one parameter more than Program allows; the two wrappers below fix it to give one entry
// for each format.
Said synthrender(const std::string& plugin, fixtures::TempDir& dir, bool vst2)
{
    const std::string phrase = dir.file("phrase.mid");
    fixtures::ToolRun::run(TIDEWELL_SYNTHRENDER_PATH, { "--make-phrase", phrase });
    std::vector<std::string> args = { plugin, phrase, dir.file("synth.wav") };
    // The option goes in front of the plug-in, giving: --vst2, plug-in, phrase, output.
    if (vst2)
        args.insert(args.begin(), "--vst2");
    auto result = fixtures::ToolRun::run(TIDEWELL_SYNTHRENDER_PATH, args);
    return { result.exitCode == 5, result.err };
}

Said synthrenderVst3(const std::string& plugin, fixtures::TempDir& dir) { return synthrender(plugin, dir, false); }
Said synthrenderVst2(const std::string& plugin, fixtures::TempDir& dir) { return synthrender(plugin, dir, true); }

// A scan that meets a bad plug-in still succeeds as a whole: the exit code must be 0 and the
// failure stands in the printed list. A scan that exits with an error is thus not counted as a
// refusal.
Said scan(const std::string& plugin, fixtures::TempDir&)
{
    auto result = fixtures::ToolRun::run(TIDEWELL_SCAN_PATH, { plugin });
    return { result.exitCode == 0 && result.out.find("failed") != std::string::npos, result.out };
}

TEST(PluginLoadErrors, EveryProgramSaysWhatKeptThePlugInFromLoading)
{
    fixtures::TempHome home;
    fixtures::TempDir dir;
    const std::string garbage = dir.file("garbage");
    // The same few bytes under both suffixes: the files exist, so the reason cannot be "file not
    // found", but no library loader can take them.
    std::ofstream(u8path(garbage + ".vst3"), std::ios::binary) << "not a library";
    std::ofstream(u8path(garbage + fixtures::kLibrarySuffix), std::ios::binary) << "not a library";
    // One way of failing, with a path for each format. The reason is searched for as a part of the
    // output, so programs may put their own words around it; "not a plug-in: " ends in a colon
    // because only the words before the detail are compared.
    struct Case {
        const char* what;
        std::string vst3;
        std::string vst2;
        std::string reason;
    };
    const Case cases[] = {
        { "missing", dir.file("missing.vst3"), dir.file(std::string("missing") + fixtures::kLibrarySuffix),
            "file not found" },
        { "a library it needs is missing", testVst3("vst3-needs-absent"), testVst2("vst2-needs-absent"),
            "a library it needs is missing: " + kHelperLibrary },
        { "not a plug-in", garbage + ".vst3", garbage + fixtures::kLibrarySuffix, "not a plug-in: " },
    };
    struct Host {
        const char* name;
        Program run;
        bool vst2;
    };
    // Three cases by eight hosts make 24 runs. The vst2 flag only picks which path of the case is
    // passed; the format option itself is added inside the run function. The scan uses one
    // function for both, as it gets no format option.
    const Host hosts[] = {
        { "rackrunner", rackrunner, false },
        { "synthcell", synthcell, false },
        { "synthcell --vst2", synthcellVst2, true },
        { "fxrender", fxrender, false },
        { "synthrender", synthrenderVst3, false },
        { "synthrender --vst2", synthrenderVst2, true },
        { "tidewell-scan VST3", scan, false },
        { "tidewell-scan VST2", scan, true },
    };
    for (const auto& c : cases) {
        for (const auto& host : hosts) {
            SCOPED_TRACE(std::string(c.what) + " in " + host.name);
            Said said = host.run(host.vst2 ? c.vst2 : c.vst3, dir);
            EXPECT_TRUE(said.refused) << said.text;
            EXPECT_NE(said.text.find(c.reason), std::string::npos) << said.text;
        }
    }
}

/// A folder inside `root` named `name`, and the SDK's again (a VSTGUI editor
/// that opens its own resources) and mda synths copied into it.
struct UserFolder {
    // The path is set in the initializer list, so vst2() can already be used in the body. The name
    // may hold several levels, as longName's does, hence create_directories. The bundles are
    // folders and need a recursive copy, while the VST2 plug-in is one file whose folder must
    // exist before the copy.
    UserFolder(const fixtures::TempDir& root, const std::string& name)
        : path(utf8(root.path() / u8path(name)))
    {
        fs::create_directories(u8path(path) / "VST3");
        for (const char* bundle : { "again.vst3", "mda-vst3.vst3" })
            fs::copy(u8path(fixtures::sdkPlugin(bundle)), u8path(path) / "VST3" / bundle, fs::copy_options::recursive);
        fs::create_directories(u8path(path) / "VST");
        fs::copy_file(u8path(testVst2("vst2-recorder")), u8path(vst2()));
    }
    std::string file(const std::string& name) const { return utf8(u8path(path) / u8path(name)); }
    std::string plugin(const std::string& bundle) const { return file("VST3/" + bundle); }
    std::string vst2() const { return file(std::string("VST/vst2-recorder") + fixtures::kLibrarySuffix); }

    std::string path;
};

/// A name of `length` characters made of folders of at most 100.
std::string longName(std::size_t length)
{
    std::string name;
    while (name.size() < length)
        name += (name.empty() ? "" : "/") + std::string(std::min<std::size_t>(100, length - name.size()), 'l');
    return name;
}

class UserFolders : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so the bodies can use the
        // folder without a null check. The check comes before the UserFolder is built, since its
        // constructor copies these very bundles.
        if (fixtures::sdkPlugin("again.vst3").empty() || fixtures::sdkPlugin("mda-vst3.vst3").empty())
            GTEST_SKIP() << "the SDK's sample plug-ins are not built; run scripts/build-sdk-plugins";
        folder = std::make_unique<UserFolder>(root, GetParam());
    }

    fixtures::TempHome home;
    fixtures::TempDir root;
    std::unique_ptr<UserFolder> folder;
};

TEST_P(UserFolders, TheBridgeLoadsAPlugInAndWritesItsCaptureThere)
{
    fixtures::BridgeRun run;
    // Set before the start, so that the bridge works in the user's folder and not just loads from
    // it.
    run.folder = folder->path;
    tidewell::FxJobFile job;
    job.chain.push_back({ "vst3", folder->plugin("again.vst3"), "", false });
    ASSERT_TRUE(run.start(job)) << run.client.errorText() << "\n" << run.log();
    // A successful start does not prove that the plug-in loaded, because a slot that failed passes
    // audio through. The log has to be free of the load error as well.
    EXPECT_EQ(run.log().find("no VST3 desc"), std::string::npos) << run.log();
    tidewell::FxEditorControl control(run.client, run.jobPath());
    auto capture = control.capture(0);
    ASSERT_TRUE(capture) << run.log();
    EXPECT_NE(run.log().find("capture slot=0 -> " + control.captureFilePath() + " ("), std::string::npos) << run.log();
    // The whole file is compared, down to the closing newline, with the preset that the control
    // returned: both ways of getting the capture must agree.
    EXPECT_EQ(
        fixtures::readText(control.captureFilePath()), "{\"slot\":0,\"preset_b64\":\"" + capture->presetB64 + "\"}\n");
#ifdef _WIN32
    // Its editor opens its resources from the bundle. (Linux runs here
    // without a display, where editors are refused.)
    ASSERT_TRUE(control.open(0));
    EXPECT_TRUE(fixtures::waitFor(
        [&] { return run.log().find("[JuceFxEngine] slot 0 editor open ") != std::string::npos; }, 60000))
        << run.log();
    // A second capture, once the editor is open, needs an answer from the bridge, so it shows that
    // opening the editor did not end it.
    EXPECT_TRUE(control.capture(0)) << "the bridge runs on\n" << run.log();
#endif
    EXPECT_EQ(run.stop(), 0) << run.log();
}

TEST_P(UserFolders, SynthcellLoadsAnInstrumentAndAnEditorThatOpensItsResources)
{
    for (const char* bundle : { "mda-vst3.vst3", "again.vst3" }) {
        SCOPED_TRACE(bundle);
        // A new run per bundle, each stopped with exit code 0 before the next begins.
        synthtest::SynthRun run(folder->plugin(bundle));
        ASSERT_TRUE(run.start()) << run.client.errorText() << "\n" << run.err() << run.out();
        // The editor is embedded at start-up, where there is a display.
        ASSERT_TRUE(run.waitForOut("[synthcell] openGUI=")) << run.err() << run.out();
        // The path must come back byte for byte in UTF-8; a conversion through another code page
        // would change "café" or "Łódź 日本" and the text would not be found.
        EXPECT_NE(run.out().find("[Vst3Instrument] loaded " + folder->plugin(bundle) + " ("), std::string::npos)
            << run.out();
        EXPECT_TRUE(run.waitHeartbeats(2)) << "synthcell runs on\n" << run.err() << run.out();
        EXPECT_EQ(run.client.stop(10000), 0) << run.err() << run.out();
    }
    synthtest::SynthRun run(folder->vst2());
    // The format has to be chosen before start(), which launches the program with these settings.
    run.settings.format = tidewell::PluginFormat::vst2;
    ASSERT_TRUE(run.start()) << run.client.errorText() << "\n" << run.err() << run.out();
    EXPECT_TRUE(run.waitForOut("[Vst2Instrument] loaded ch=")) << run.err() << run.out();
    EXPECT_NE(run.out().find(" [" + folder->vst2() + "]\n"), std::string::npos) << run.out();
    EXPECT_EQ(run.client.stop(10000), 0) << run.err() << run.out();
}

// Input, output and plug-in all lie in the named folder, so each tool has to open, create and load
// through such a path. The files made first are asserted, since the renders after them depend on
// them.
TEST_P(UserFolders, TheToolsReadAndWriteThereAndFindThePlugIns)
{
    const std::string input = folder->file("in.wav");
    auto made = fixtures::ToolRun::run(TIDEWELL_FXRENDER_PATH, { "--make-test-signal", input, "1" });
    ASSERT_EQ(made.exitCode, 0) << made.err;
    auto fx = fixtures::ToolRun::run(
        TIDEWELL_FXRENDER_PATH, { input, folder->file("fx.wav"), folder->plugin("again.vst3") });
    EXPECT_EQ(fx.exitCode, 0) << fx.err;
    EXPECT_TRUE(fs::exists(u8path(folder->file("fx.wav"))));

    const std::string phrase = folder->file("phrase.mid");
    auto madePhrase = fixtures::ToolRun::run(TIDEWELL_SYNTHRENDER_PATH, { "--make-phrase", phrase });
    ASSERT_EQ(madePhrase.exitCode, 0) << madePhrase.err;
    auto synth = fixtures::ToolRun::run(
        TIDEWELL_SYNTHRENDER_PATH, { folder->plugin("mda-vst3.vst3"), phrase, folder->file("synth.wav") });
    EXPECT_EQ(synth.exitCode, 0) << synth.err;
    EXPECT_TRUE(fs::exists(u8path(folder->file("synth.wav"))));

    // Both formats are listed in one call, and the names looked for are those the plug-ins report,
    // not their file names, so the scan must have loaded them.
    auto listed = fixtures::ToolRun::run(TIDEWELL_SCAN_PATH, { folder->plugin("again.vst3"), folder->vst2() });
    EXPECT_NE(listed.out.find("vst3  effect  AGain VST3"), std::string::npos) << listed.out << listed.err;
    EXPECT_NE(listed.out.find("vst2  effect  Vst2TestInstrument"), std::string::npos) << listed.out << listed.err;
}

#ifndef _WIN32
/// Makes folders inside `folder` until the innermost one's path is longer
/// than the system takes (PATH_MAX), going there step by step; its path.
std::string folderPastPathMax(const fs::path& folder)
{
    const fs::path start = fs::current_path();
    fs::create_directories(folder);
    fs::current_path(folder);
    std::string path = folder.string();
    // Every step passes the system only a 200-character relative name, so no call sees the full
    // path, which grows by 201 each time. From a path of 100 characters, 20 steps reach 4120 and
    // the 21st 4321, which ends the loop beyond Linux's PATH_MAX of 4096.
    while (path.size() <= 4200) {
        const std::string name(200, 'd');
        fs::create_directory(name);
        fs::current_path(name);
        path += "/" + name;
    }
    // The current folder belongs to the whole process, so later relative paths would break if it
    // stayed down there. The returned path is good for comparing text, not for opening.
    fs::current_path(start);
    return path;
}
#endif

// A scan of the folders named by VST3_PATH walks every folder it can read,
// however long its path, and names each one it cannot.
TEST(ScanWalk, ListsThePlugInsOfEveryFolderItCanReadAndNamesTheOthers)
{
    const std::string again = fixtures::sdkPlugin("again.vst3");
    if (again.empty())
        GTEST_SKIP() << "again.vst3 is not built; run scripts/build-sdk-plugins";
    fixtures::TempDir root;
    fixtures::TempHome home;
    const fs::path plugins = root.path() / "vst3";
    const fs::path deep = plugins / u8path(longName(300));
    fs::create_directories(deep);
    fs::create_directories(root.path() / "vst2");
    // Plug-ins named to sort before and after "m-middle", and one in a deep but readable folder:
    // finding all three shows that the unreadable folder does not end the walk.
    for (const fs::path& target : { plugins / "a-first.vst3", deep / "again.vst3", plugins / "z-last.vst3" })
        fs::copy(u8path(again), target, fs::copy_options::recursive);
#ifndef _WIN32
    const std::string unreadable = folderPastPathMax(plugins / "m-middle");
#endif
    fixtures::setEnv("VST3_PATH", utf8(plugins));
    fixtures::setEnv("VST_PATH", utf8(root.path() / "vst2"));
    auto result = fixtures::ToolRun::run(TIDEWELL_SCAN_PATH, { "--json" }, 300000);
    // Cleared before the first assertion, because a failing ASSERT leaves the test at once and the
    // variables would reach the programs that later tests start.
    fixtures::unsetEnv("VST3_PATH");
    fixtures::unsetEnv("VST_PATH");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const fs::path& found : { plugins / "a-first.vst3", deep / "again.vst3", plugins / "z-last.vst3" }) {
        // The path as it appears inside a JSON string: with the platform's separators and each
        // backslash doubled, so C:\a is looked for as C:\\a. Elsewhere than on Windows the
        // separators stay as they are.
        std::string escaped;
        for (char c : utf8(fs::path(found).make_preferred()))
            escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        EXPECT_NE(result.out.find("\"path\":\"" + escaped + "\""), std::string::npos) << escaped << "\n" << result.out;
    }
#ifndef _WIN32
    EXPECT_NE(result.err.find("cannot read the plug-in folder " + unreadable + ": "), std::string::npos) << result.err;
    std::error_code ignored;
    // The overload with an error code does not throw, so trouble in removing the over-long tree
    // does not fail the test.
    fs::remove_all(plugins / "m-middle", ignored);
#endif
}

#ifdef _WIN32
// The folder names are in and outside the code page as their cases say only
// where the system's ANSI code page is 1252 (scripts/wine-prefix.sh); the
// test program's own narrow strings are UTF-8 by its manifest, like the
// programs'.
TEST(UserFolderNames, TheSystemCodePageIs1252AndOurProgramsUseUtf8)
{
    wchar_t text[8] = {};
    // The system's code page is asked for through its locale, because GetACP answers for this
    // process, where the manifest has replaced it. The call returns 0 on failure, hence the check
    // before the text is compared.
    ASSERT_GT(GetLocaleInfoW(GetSystemDefaultLCID(), LOCALE_IDEFAULTANSICODEPAGE, text, 8), 0);
    EXPECT_EQ(std::wstring(text), L"1252");
    EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
}
#endif

std::string caseName(const ::testing::TestParamInfo<std::string>& info)
{
    // The order must follow the values given to the suite below, and a further value needs a
    // further name, or the index runs past the array. The folder names cannot serve themselves:
    // GoogleTest takes only letters, digits and underscores.
    const char* names[] = { "InTheCodePage", "OutsideTheCodePage", "LongerThanMaxPath" };
    return names[info.index];
}

// "café" is in the ANSI code page 1252, "Łódź 日本" is not; the long folder
// puts every file past 260 characters.
INSTANTIATE_TEST_SUITE_P(Names, UserFolders,
    ::testing::Values(std::string("caf\xc3\xa9"),
        std::string("\xc5\x81\xc3\xb3"
                    "d\xc5\xba \xe6\x97\xa5\xe6\x9c\xac"),
        longName(280)),
    caseName);

} // namespace
