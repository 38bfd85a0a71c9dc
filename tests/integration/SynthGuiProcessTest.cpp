// The real synthcell with the SDK's Note Expression Synth and its VSTGUI
// editor, on a private X server with a window manager: the editor is embedded
// at start-up in the hidden host window, OPEN_GUI shows it, CLOSE_GUI hides
// it, and the next OPEN_GUI re-creates the instance with its state. Only an
// editor on screen keeps a silent instrument rendering.
#include "SynthTestFixture.h"

#include "CairoWatch.h"
#include "WindowManagerNudge.h"
#include "X11Probe.h"
#include "XvfbSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

using namespace synthtest;

namespace {

constexpr std::size_t kDrawnColours = 16;
constexpr int kPassesPerNudge = 200; // about every 400 ms

class SynthGui : public testing::Test {
protected:
    void SetUp() override
    {
        if (synthBundle().empty())
            GTEST_SKIP() << "noteexpressionsynth.vst3 not built; run scripts/build-sdk-plugins";
        fixtures::XvfbSession& xvfb = fixtures::sharedXvfb(); // DISPLAY, inherited by synthcell
        if (!xvfb.ok())
            GTEST_SKIP() << xvfb.error();
        probe = std::make_unique<fixtures::X11Probe>();
        ASSERT_TRUE(probe->ok());
        run = std::make_unique<SynthRun>(synthBundle());
        ASSERT_TRUE(run->start()) << run->client.errorText() << "\n" << run->err();
        ASSERT_TRUE(run->waitForOut("[synthcell] openGUI=")) << run->out();
        std::smatch found;
        const std::string out = run->out();
        ASSERT_TRUE(std::regex_search(out, found, std::regex("ownHwnd=0x([0-9a-f]+) openGUI")));
        window = std::stoull(found[1].str(), nullptr, 16);
    }

    void TearDown() override
    {
        if (run && run->client.pid() != 0) {
            EXPECT_EQ(run->client.stop(10000), 0);
        }
    }

    fixtures::WindowFrame frame() { return probe->frame(window).value_or(fixtures::WindowFrame {}); }

    // Waits for `condition`, handing blocks back meanwhile so that synthcell's
    // loop (and with it the editor) keeps running, and nudging the window
    // manager now and then (see nudgeWindowManager).
    bool serveUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        int passes = 0;
        return waitUntil(
            [&] {
                run->drainBlock();
                if (++passes % kPassesPerNudge == 0)
                    fixtures::nudgeWindowManager();
                return condition();
            },
            timeoutMs);
    }

    bool drawn() { return probe->distinctColours(window) >= kDrawnColours; }

    void command(std::uint32_t code)
    {
        const std::uint32_t codes[] = { code };
        ASSERT_TRUE(run->client.sendCommands(codes)) << run->client.errorText();
    }

    std::unique_ptr<fixtures::X11Probe> probe;
    std::unique_ptr<SynthRun> run;
    std::uint64_t window = 0;
};

std::size_t countOf(const std::string& text, const std::string& needle)
{
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// A picture of the window with its frame, for people to look at, when
// TIDEWELL_EDITOR_SCREENSHOT names a PNG file.
void saveScreenshot(const fixtures::WindowFrame& frame)
{
    const char* path = std::getenv("TIDEWELL_EDITOR_SCREENSHOT");
    if (path == nullptr || *path == '\0')
        return;
    const std::string geometry = std::to_string(frame.outerWidth) + "x" + std::to_string(frame.outerHeight) + "+"
        + std::to_string(frame.outerX) + "+" + std::to_string(frame.outerY);
    const std::string command = "import -window root -crop " + geometry + " +repage '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

} // namespace

TEST_F(SynthGui, StartUpEmbedsTheEditorHiddenAndOpenGuiShowsIt)
{
    EXPECT_NE(run->out().find("[synthcell] openGUI=1\n"), std::string::npos) << run->out();
    EXPECT_FALSE(frame().viewable);
    // An editor that nobody sees does not keep a silent instrument rendering.
    ASSERT_TRUE(waitUntil([&] { return run->client.renderedBlocks() >= 1; })); // the first block and its silence check
    const std::uint32_t hidden = run->client.renderedBlocks();
    const std::uint32_t beats = run->client.heartbeat();
    ASSERT_TRUE(waitUntil([&] {
        run->drainBlock();
        return run->client.heartbeat() - beats >= 3;
    }));
    EXPECT_EQ(run->client.renderedBlocks(), hidden) << "a silent synthcell rendered for its hidden editor";

    command(Block::kOpenGui);
    ASSERT_TRUE(serveUntil([&] { return frame().viewable; })) << run->out();
    // With the editor on screen every pass renders, even in silence.
    const std::uint32_t shownAt = run->client.renderedBlocks();
    ASSERT_TRUE(serveUntil([&] { return run->client.renderedBlocks() - shownAt >= 10; }));
    EXPECT_NE(run->out().find("[synthcell] OPEN_GUI ch=0\n"), std::string::npos);
    EXPECT_TRUE(serveUntil([&] { return drawn(); })) << probe->distinctColours(window) << " colours";

    // The client area is the editor's size; the window manager's frame is around it.
    const fixtures::WindowFrame shown = frame();
    EXPECT_NE(shown.clientWidth, 800);
    EXPECT_GT(shown.clientWidth, 100);
    EXPECT_GT(shown.clientHeight, 100);
    EXPECT_GT(shown.outerHeight, shown.clientHeight);
    saveScreenshot(shown);
}

TEST_F(SynthGui, ClosedEditorReopensOnAFreshInstanceWithItsState)
{
    command(Block::kOpenGui);
    ASSERT_TRUE(serveUntil([&] { return frame().viewable && drawn(); })) << run->out();
    const fixtures::WindowFrame shown = frame();

    command(Block::kCloseGui);
    ASSERT_TRUE(serveUntil([&] { return !frame().viewable; }));
    ASSERT_TRUE(probe->exists(window)); // hidden, kept for the next OPEN_GUI
    const std::size_t closedAt = run->out().size();

    command(Block::kOpenGui);
    ASSERT_TRUE(serveUntil([&] { return frame().viewable && drawn(); })) << run->out();
    const std::string after = run->out().substr(closedAt);
    EXPECT_EQ(countOf(run->out(), "[synthcell] OPEN_GUI ch=0\n"), 2u);
    const std::size_t captured = after.find("[Vst3Instrument] state captured ch=0 component=");
    const std::size_t loaded = after.find("[Vst3Instrument] loaded " + synthBundle());
    const std::size_t restored = after.find("[Vst3Instrument] state restored ch=0 component=");
    ASSERT_NE(loaded, std::string::npos) << after;
    ASSERT_NE(restored, std::string::npos) << after;
    EXPECT_LT(captured, loaded);
    EXPECT_LT(loaded, restored);
    EXPECT_LT(restored, after.find("[synthcell] OPEN_GUI ch=0\n"));
    EXPECT_EQ(frame().clientWidth, shown.clientWidth);
    EXPECT_EQ(frame().clientHeight, shown.clientHeight);

    // The re-created instance still plays.
    const tidewell::MidiEvent on[] = { noteOn(60) };
    ASSERT_TRUE(run->client.sendMidi(on));
    float loudest = 0.0f;
    for (int i = 0; i < 8; ++i)
        loudest = std::max(loudest, run->takeBlock().value_or(0.0f));
    EXPECT_GT(loudest, 0.01f);
}

// The editor opened and closed many times over, each open on a re-created
// instance with its own VSTGUI frame, X connection, timers and descriptors
// served by synthcell's run loop. The SDK's VSTGUI (4.13) closes its X
// connection when its last editor closes but leaves cairo's device for it
// alive in cairo's list; once malloc places a later connection at the same
// address, cairo_xcb_surface_create inside the plug-in's attached() walks the
// closed connection (SIGSEGV, or cairo's assertion in _get_screen_index),
// within a few cycles in any host. The watch shows the plug-in doing so on
// every close and finishes the device for it; with that mended the editor
// lasts, and synthcell's own part of each cycle holds.
class SynthGuiMended : public SynthGui {
protected:
    void SetUp() override
    {
        watch = std::make_unique<fixtures::CairoWatch>(true);
        SynthGui::SetUp();
    }

    std::unique_ptr<fixtures::CairoWatch> watch;
};

TEST_F(SynthGuiMended, TheEditorOpensAndClosesManyTimesOnceItsCairoDeviceIsFinished)
{
    constexpr int kCycles = 25;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        command(Block::kOpenGui);
        ASSERT_TRUE(serveUntil([&] { return frame().viewable && drawn(); })) << "cycle " << cycle << "\n"
                                                                             << run->out() << run->err();
        command(Block::kCloseGui);
        ASSERT_TRUE(serveUntil([&] { return !frame().viewable; })) << "cycle " << cycle << "\n" << run->err();
    }
    EXPECT_EQ(countOf(run->out(), "[synthcell] OPEN_GUI ch=0\n"), static_cast<std::size_t>(kCycles));
    // One per close: the start-up embedding's connection, then those of the re-created instances.
    EXPECT_EQ(watch->count("closed with device alive, finished first"), kCycles) << watch->lines();
    EXPECT_EQ(watch->count("closed clean"), 0) << watch->lines();
}
