// Real plug-in editors in the real rackrunner, driven through the exchange
// block by the engine-side client, on a private X server with a window manager.

#include "AgainPreset.h"
#include "BridgeRun.h"
#include "CairoWatch.h"
#include "X11Probe.h"
#include "XvfbSession.h"

#include "common/Base64.h"
#include "platform/ChildProcess.h"
#include "tidewell/FxEditorControl.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

using namespace tidewell;

using fixtures::BridgeRun;
using fixtures::waitUntil;

namespace {

// Ends in an open stream expression: the caller's semicolon closes it, and more text can be added
// with <<. An else written after it would bind to the if in here.
#define REQUIRE_PLUGIN(path, bundle)                                                                                   \
    if ((path).empty())                                                                                                \
    GTEST_SKIP() << bundle << " is not installed; run scripts/setup and scripts/build-sdk-plugins"

// Lower case without 0x or leading zeros, to match how the log prints handles: 255 gives "ff". A
// 64-bit value needs at most 16 digits and the terminator, so 24 bytes are enough.
std::string hex(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// Counts `needle` in `text`.
int countOf(const std::string& text, const std::string& needle)
{
    int found = 0;
    // The search resumes one character after the last hit, so overlapping matches count too: "aa"
    // is found twice in "aaa".
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++found;
    return found;
}

// The native windows rackrunner logged for `slot`, oldest first.
std::vector<std::uint64_t> windowsIn(const std::string& log, int slot)
{
    std::vector<std::uint64_t> found;
    // The text after the slot number keeps slot 1 from matching slot 10, and the space after the
    // digits keeps a half-written handle from being read short. The regex is a named variable
    // because the iterator below keeps a pointer to it.
    std::regex line("window slot " + std::to_string(slot) + " preShow hwnd=0x([0-9a-f]+) ");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        found.push_back(std::stoull((*it)[1].str(), nullptr, 16));
    return found;
}

// The one preset goes to every slot in the job; the default leaves the slots without one.
FxJobFile jobOf(const std::vector<std::string>& paths, const std::string& presetB64 = {})
{
    FxJobFile job;
    for (const auto& path : paths)
        job.chain.push_back({ "vst3", path, presetB64, false });
    return job;
}

class EditorPlugins : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Missing programs skip the test, while a server that has its programs and still does not
        // come up fails it. Either way the test body does not run.
        if (xvfb.missingPrograms())
            GTEST_SKIP() << xvfb.error();
        ASSERT_TRUE(xvfb.ok()) << xvfb.error();
        ASSERT_TRUE(probe.ok());
    }

    // Starts rackrunner on `job` with an editor remote for it.
    bool start(BridgeRun& run, const FxJobFile& job)
    {
        if (!run.start(job))
            return false;
        // Made after the start has succeeded, and replaced by a later call, which the test with
        // two successive bridges needs.
        control = std::make_unique<FxEditorControl>(run.client, run.jobPath());
        return true;
    }

    // Waits for the next window of `slot` (after `known` earlier ones) to be on the screen.
    std::uint64_t waitForWindow(BridgeRun& run, int slot, std::size_t known = 0)
    {
        std::uint64_t window = 0;
        // The result of the wait is dropped. On a timeout the caller gets the last value read: 0
        // if no such window was logged, or the handle of one that was logged but is not on the
        // screen.
        waitUntil(
            [&] {
                auto windows = windowsIn(run.log(), slot);
                // `known` doubles as an index: with known = 1 the wait goes on until two windows
                // are logged, then takes windows[1].
                window = windows.size() > known ? windows[known] : 0;
                return window != 0 && viewable(window);
            },
            10000);
        return window;
    }

    // An editor opened and closed many times over: each open makes a new view on
    // the same instance, with its own X connection, timers and watched
    // descriptors handed to JUCE's run loop; each close removes and deletes it,
    // and its window goes.
    void openAndCloseManyTimes(BridgeRun& run, int cycles)
    {
        for (int cycle = 0; cycle < cycles; ++cycle) {
            ASSERT_TRUE(control->open(0)) << "cycle " << cycle;
            std::uint64_t window = waitForWindow(run, 0, static_cast<std::size_t>(cycle));
            ASSERT_NE(window, 0u) << "cycle " << cycle << "\n" << run.log();
            ASSERT_TRUE(waitUntil([&] { return probe.distinctColours(window) > 16; }, 5000))
                << "cycle " << cycle << "\n"
                << run.log();
            ASSERT_TRUE(control->close(0));
            ASSERT_TRUE(waitUntil([&] {
                return countOf(run.log(), "[JuceFxEngine] slot 0 editor closed\n") == cycle + 1;
            })) << "cycle "
                << cycle << "\n"
                << run.log();
            ASSERT_TRUE(waitUntil([&] { return !probe.exists(window); })) << "cycle " << cycle;
        }
    }

    // A window without a frame counts as not viewable, so callers can poll a handle whose window
    // may be gone.
    bool viewable(std::uint64_t window)
    {
        auto frame = probe.frame(window);
        return frame && frame->viewable;
    }

    fixtures::TempHome home;
    fixtures::XvfbSession& xvfb = fixtures::sharedXvfb();
    fixtures::X11Probe probe;
    std::unique_ptr<FxEditorControl> control;
    std::string zam = fixtures::systemVst3("ZamCompX2.vst3");
    std::string again = fixtures::sdkPlugin("again.vst3");
    std::string adelay = fixtures::sdkPlugin("adelay.vst3");
    std::string zamMaxim = fixtures::systemVst3("ZaMaximX2.vst3");
};

TEST_F(EditorPlugins, AnEditorOpensHidesShowsResizesAndClosesThroughTheRing)
{
    REQUIRE_PLUGIN(zam, "ZamCompX2.vst3");
    BridgeRun run;
    // The same plug-in sits in both slots, so a command that reached the wrong slot would still
    // open an editor. The title and the empty window list of slot 0 tell the two apart.
    ASSERT_TRUE(start(run, jobOf({ zam, zam }))) << run.client.errorText() << "\n" << run.log();
    ASSERT_TRUE(control->open(1));
    std::uint64_t window = waitForWindow(run, 1);
    ASSERT_NE(window, 0u) << run.log();
    EXPECT_EQ(probe.title(window), "FX slot 1");
    EXPECT_TRUE(windowsIn(run.log(), 0).empty());

    ASSERT_TRUE(control->hide(1));
    // The bridge carries out the command in its own time, so the effect is polled for here and in
    // the steps below.
    EXPECT_TRUE(waitUntil([&] { return !viewable(window); })) << run.log();
    ASSERT_TRUE(control->show(1));
    // This waits on the old handle, so a show that made a new window instead of mapping the hidden
    // one would fail.
    EXPECT_TRUE(waitUntil([&] { return viewable(window); })) << run.log();

    auto before = probe.frame(window);
    // Derived from the current size so that the request is a real change: 600x400 would become
    // 640x430. Both sizes are those of the client area, without the window manager's frame.
    int width = before->clientWidth + 40, height = before->clientHeight + 30;
    ASSERT_TRUE(control->resize(1, width, height));
    EXPECT_TRUE(waitUntil([&] {
        auto frame = probe.frame(window);
        return frame && frame->clientWidth == width && frame->clientHeight == height;
    })) << run.log();
    EXPECT_NE(run.log().find("[JuceFxLoop] ctrl ed.resize slot=1 w=" + std::to_string(width)
                  + " h=" + std::to_string(height) + "\n"),
        std::string::npos);

    ASSERT_TRUE(control->close(1));
    EXPECT_TRUE(waitUntil([&] { return run.log().find("[JuceFxEngine] slot 1 editor closed\n") != std::string::npos; }))
        << run.log();
    // The log line and the removal of the window on the X server are separate events, so the
    // window gets its own wait.
    EXPECT_TRUE(waitUntil([&] { return !probe.exists(window); }));
    EXPECT_EQ(run.stop(), 0);
}

TEST_F(EditorPlugins, APluginWithoutEditorIsAskedThreeTimesASecondApart)
{
    REQUIRE_PLUGIN(adelay, "adelay.vst3");
    BridgeRun run;
    ASSERT_TRUE(start(run, jobOf({ adelay }))) << run.client.errorText() << "\n" << run.log();
    ASSERT_TRUE(control->open(0, 640, 480));
    EXPECT_TRUE(waitUntil(
        [&] { return run.log().find("[JuceFxEngine] M14 retry open slot 0 lần 2\n") != std::string::npos; }, 5000))
        << run.log();
    // The third attempt follows the second retry line one tick later, which
    // a GUI thread that waits for the CPU can make long.
    waitUntil([&] { return countOf(run.log(), "createEditorIfNeeded null") == 3; });
    EXPECT_EQ(run.stop(), 0);
    // Read again after the stop, so the exact counts cover the whole run and an extra attempt
    // would show up in them.
    std::string log = run.log();
    EXPECT_EQ(countOf(log, "[JuceFxEngine] slot 0 createEditorIfNeeded null (plugin không có UI)\n"), 3) << log;
    EXPECT_EQ(countOf(log, "[JuceFxEngine] M14 retry open slot 0 lần 1\n"), 1);
    EXPECT_EQ(countOf(log, "M14 retry"), 2);
    EXPECT_TRUE(windowsIn(log, 0).empty());
}

// A VSTGUI editor waits for its XEmbed hand-shake; it draws only when the
// events already queued on the display connection get dispatched.
TEST_F(EditorPlugins, TheSdkAgainEditorDraws)
{
    REQUIRE_PLUGIN(again, "again.vst3");
    BridgeRun run;
    ASSERT_TRUE(start(run, jobOf({ again }))) << run.client.errorText() << "\n" << run.log();
    ASSERT_TRUE(control->open(0));
    std::uint64_t window = waitForWindow(run, 0);
    ASSERT_NE(window, 0u) << run.log();
    // A mapped window can still be blank, so the number of colours stands for drawing. The count
    // in the failure message is taken anew after the wait and can differ from the last one polled.
    EXPECT_TRUE(waitUntil([&] { return probe.distinctColours(window) > 16; }, 5000)) << probe.distinctColours(
        window) << " colours\n" << run.log();
    EXPECT_EQ(run.stop(), 0);
}

constexpr int kEditorCycles = 25;

TEST_F(EditorPlugins, ADpfEditorOpensAndClosesManyTimes)
{
    REQUIRE_PLUGIN(zamMaxim, "ZaMaximX2.vst3");
    BridgeRun run;
    ASSERT_TRUE(start(run, jobOf({ zamMaxim }))) << run.client.errorText() << "\n" << run.log();
    openAndCloseManyTimes(run, kEditorCycles);
    EXPECT_EQ(run.stop(), 0) << run.log();
}

// The SDK's VSTGUI (4.13) closes its X connection when its last editor
// closes, but leaves cairo's device for that connection alive in cairo's
// list: once malloc places a later connection at the same address,
// cairo_xcb_surface_create inside the plug-in's attached() walks the closed
// connection (an assertion in cairo's _get_screen_index, or SIGSEGV), within
// a few cycles in any host. The watch shows the plug-in doing so on every
// close and finishes the device for it; with that mended the editor lasts.
TEST_F(EditorPlugins, TheSdkAgainEditorOpensAndClosesManyTimesOnceItsCairoDeviceIsFinished)
{
    REQUIRE_PLUGIN(again, "again.vst3");
    fixtures::CairoWatch watch(true);
    BridgeRun run;
    ASSERT_TRUE(start(run, jobOf({ again }))) << run.client.errorText() << "\n" << run.log();
    openAndCloseManyTimes(run, kEditorCycles);
    EXPECT_EQ(run.stop(), 0) << run.log();
    EXPECT_EQ(watch.count("closed with device alive, finished first"), kEditorCycles) << watch.lines();
    EXPECT_EQ(watch.count("closed clean"), 0) << watch.lines();
}

// Gain of the chain for a sine, measured as output peak over input peak.
double measuredGain(BridgeRun& run)
{
    // 10240 samples, a little over 0.2 s, with the same sine on both sides; the measurement uses
    // the left output.
    auto left = fixtures::sineWave(256 * 40, 440, 48000, 0.5f);
    std::vector<float> outLeft, outRight;
    // No gain can be -1, so a failed transfer also fails the caller's EXPECT_NEAR.
    if (!run.process(left, left, outLeft, outRight))
        return -1;
    float in = 0, out = 0;
    // The first half is left out so that settling at the start does not count. The second half,
    // 5120 samples, holds about 47 periods, enough to meet the peaks. With a gain of 0.25 the
    // peaks are 0.125 and 0.5.
    for (std::size_t i = left.size() / 2; i < left.size(); ++i) {
        in = std::max(in, std::fabs(left[i]));
        out = std::max(out, std::fabs(outLeft[i]));
    }
    return out / in;
}

TEST_F(EditorPlugins, AVstPresetIsAppliedThroughThePresetFileRouteWhileTheEditorIsOpen)
{
    REQUIRE_PLUGIN(again, "again.vst3");
    BridgeRun run;
    ASSERT_TRUE(start(run, jobOf({ again }, base64Encode(fixtures::againPreset(0.25f)))))
        << run.client.errorText() << "\n"
        << run.log();
    // Checked without a wait, so the preset has to be applied by the time start() returns. The
    // word in brackets names the route: a preset file here, a captured state in the next test.
    EXPECT_NE(run.log().find("[JuceFxEngine] slot 0 preset applied (vstpreset)\n"), std::string::npos) << run.log();
    ASSERT_TRUE(control->open(0));
    ASSERT_NE(waitForWindow(run, 0), 0u) << run.log();
    EXPECT_NEAR(measuredGain(run), 0.25, 0.01);
    EXPECT_EQ(run.stop(), 0);
}

TEST_F(EditorPlugins, ACapturedStateGivesTheSameStateInANewJob)
{
    REQUIRE_PLUGIN(again, "again.vst3");
    std::string captured;
    {
        BridgeRun run;
        ASSERT_TRUE(start(run, jobOf({ again }, base64Encode(fixtures::againPreset(0.5f)))))
            << run.client.errorText() << "\n"
            << run.log();
        auto capture = control->capture(0);
        ASSERT_TRUE(capture) << run.log();
        EXPECT_EQ(capture->slot, 0);
        // Copied out of the block because the first bridge is gone before the second one starts,
        // which leaves this text as the link between them.
        captured = capture->presetB64;
        std::string text = fixtures::readText(control->captureFilePath());
        // Compares the whole file, so the key order, the lack of spaces and the final newline are
        // part of the format.
        EXPECT_EQ(text, "{\"slot\":0,\"preset_b64\":\"" + captured + "\"}\n");
        EXPECT_EQ(run.stop(), 0);
    }
    BridgeRun run;
    ASSERT_TRUE(start(run, jobOf({ again }, captured))) << run.client.errorText() << "\n" << run.log();
    EXPECT_NE(run.log().find("[JuceFxEngine] slot 0 preset applied (state)\n"), std::string::npos) << run.log();
    EXPECT_NEAR(measuredGain(run), 0.5, 0.01);
    // This local hides the fixture's path of the same name from here on; the job above has already
    // used the path.
    auto again = control->capture(0);
    ASSERT_TRUE(again) << run.log();
    // The gain check allows a tolerance; this one asks for the identical text after a full round
    // trip.
    EXPECT_EQ(again->presetB64, captured);
    EXPECT_EQ(run.stop(), 0);
}

TEST_F(EditorPlugins, AnAnchorFromTheRingPlacesTheEditorWindow)
{
    REQUIRE_PLUGIN(zam, "ZamCompX2.vst3");
    BridgeRun run;
    ASSERT_TRUE(start(run, jobOf({ zam }))) << run.client.errorText() << "\n" << run.log();
    // Sent before the open, so the anchor is known when the window is first placed.
    ASSERT_TRUE(control->setAnchor(0, 320, 240, 700, 200));
    ASSERT_TRUE(control->open(0));
    std::uint64_t window = waitForWindow(run, 0);
    ASSERT_NE(window, 0u) << run.log();
    EXPECT_TRUE(waitUntil([&] {
        auto frame = probe.frame(window);
        // The outer position includes the window manager's frame, so it is the frame's corner that
        // must land on the anchor's corner.
        return frame && frame->outerX == 320 && frame->outerY == 240;
    })) << run.log();
    std::string log = run.log();
    EXPECT_NE(log.find("[JuceFxGuiHost] anchor fields slot 0 rect 320,240 700x200\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[JuceFxGuiHost] anchor slot 0 -> 320,240 "), std::string::npos) << log;
    EXPECT_EQ(run.stop(), 0);
}

// The workstation's main window owns the editor windows. rackrunner runs as
// a child of the stand-in workstation, which shows a small "Tauri Window" and
// a larger window of another class; a second stand-in that started earlier
// (first in the process list) has a larger "Tauri Window" of its own.
TEST_F(EditorPlugins, TheWorkstationThatStartedRackrunnerOwnsItsEditorWindows)
{
    REQUIRE_PLUGIN(zam, "ZamCompX2.vst3");
    fixtures::TempDir dir;
    std::string stop = dir.file("stop");
    auto startDaw = [&](std::vector<std::string> args, const std::string& ids) {
        args.insert(args.end(), { "--ids", ids, "--stop-file", stop });
        platform::ChildProcess::Options options;
        options.stderrPath = dir.file("daw-" + std::to_string(args.size()) + ".err");
        std::string error;
        return platform::ChildProcess::start(TIDEWELL_DAW_PATH, args, options, error);
    };
    auto idsOf = [](const std::string& path) {
        std::vector<std::string> lines;
        std::ifstream file(path);
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    };

    // Started first and waited for, so its window exists before the real owner's. Choosing by
    // class and size alone, or taking the first process, would pick this one.
    auto decoy = startDaw({ "--window", "Tauri Window", "1000x800" }, dir.file("decoy.ids"));
    ASSERT_TRUE(decoy);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir.file("decoy.ids")); }, 10000));
    std::string rackrunnerLog = dir.file("rackrunner.log");
    // "Other" is the larger window in the right process, so a choice by process and size without
    // the class would go wrong as well.
    auto daw = startDaw(
        { "--window", "Tauri Window", "400x300", "--window", "Other", "900x700", "--rackrunner", RACKRUNNER_PATH,
            "--log", rackrunnerLog, "--job", dir.file("job.json"), "--plugin", zam, "--send", "0", "ed.open", "0" },
        dir.file("daw.ids"));
    ASSERT_TRUE(daw);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir.file("daw.ids")); }, 30000));
    auto ids = idsOf(dir.file("daw.ids"));
    // One line for each of the two windows in the order of the arguments, then "ready"; ids[0] is
    // therefore the "Tauri Window".
    ASSERT_EQ(ids.size(), 3u);
    ASSERT_EQ(ids[2], "ready") << fixtures::readText(rackrunnerLog);
    std::uint64_t tauri = std::stoull(ids[0], nullptr, 16);

    std::uint64_t editor = 0;
    // The handle is logged before the window is shown, so the wait is for the owner property and
    // not merely for the window.
    EXPECT_TRUE(waitUntil(
        [&] {
            auto windows = windowsIn(fixtures::readText(rackrunnerLog), 0);
            editor = windows.empty() ? 0 : windows[0];
            return editor != 0 && probe.transientFor(editor) == tauri;
        },
        10000))
        << fixtures::readText(rackrunnerLog);
    std::string log = fixtures::readText(rackrunnerLog);
    EXPECT_NE(log.find("[JuceFxGuiHost] M9 owner DAW main hwnd=0x" + hex(tauri) + " pid=" + std::to_string(daw->pid())
                  + " class=\"Tauri Window\" title=\"TidewellDAW\" vis=1\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("[JuceFxGuiHost] owned hwnd=0x" + hex(editor) + " prevOwner=0x0 owner=0x" + hex(tauri) + "\n"),
        std::string::npos)
        << log;

    // A picture of the private screen (the workstation's windows with the
    // editor they own), for people to look at, when TIDEWELL_EDITOR_SCREENSHOT
    // names a PNG file.
    if (const char* path = std::getenv("TIDEWELL_EDITOR_SCREENSHOT"); path != nullptr && *path != '\0') {
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // let the editor paint
        // The quotes let the path contain spaces.
        const std::string command = "import -window root '" + std::string(path) + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }

    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // waits begin.
    std::ofstream(stop).put('\n');
    // This one gets the longer limit because it has rackrunner as a child.
    EXPECT_EQ(daw->waitForExit(15000), 0);
    EXPECT_EQ(decoy->waitForExit(5000), 0);
}

} // namespace
