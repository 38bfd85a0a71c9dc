// The host window on a private X server: hidden at start-up, closed by its
// close box without ending the host, and made again, with the editor in it,
// by the next OPEN_GUI.
#include "SynthTestDisplay.h"
#include "SynthTestFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace synthtest;

namespace {

class SynthWindow : public testing::Test {
protected:
    void SetUp() override
    {
        if (synthBundle().empty())
            GTEST_SKIP() << "noteexpressionsynth.vst3 not built; run scripts/build-sdk-plugins";
        display = std::make_unique<VirtualDisplay>();
        if (!display->running())
            GTEST_SKIP() << "no X server for the test (Xvfb is installed by scripts/setup)";
        setenv("DISPLAY", display->name().c_str(), 1); // inherited by synthcell
        run = std::make_unique<SynthRun>(synthBundle());
        ASSERT_TRUE(run->start()) << run->client.errorText() << "\n" << run->err();
    }

    std::vector<unsigned long> windows() const { return display->windowsOf(run->client.pid()); }

    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<SynthRun> run;
};

} // namespace

TEST_F(SynthWindow, CloseBoxEndsOnlyTheWindowAndOpenGuiMakesANewOne)
{
    ASSERT_TRUE(waitUntil([&] { return windows().size() == 1; }));
    const unsigned long first = windows().front();
    EXPECT_EQ(display->className(first), "SynthcellClass");
    EXPECT_EQ(display->title(first), "Synthcell");
    EXPECT_FALSE(display->mapped(first)); // it stays hidden
    EXPECT_EQ(run->out().find("ownHwnd=(nil)"), std::string::npos);

    display->requestClose(first);
    // The host handles the close request within a pass of its loop.
    ASSERT_TRUE(waitUntil([&] {
        run->drainBlock();
        return windows().empty();
    }));
    EXPECT_FALSE(run->client.exitCode().has_value());

    const tidewell::MidiEvent on[] = { noteOn(60) };
    ASSERT_TRUE(run->client.sendMidi(on));
    float loudest = 0.0f;
    for (int i = 0; i < 8; ++i)
        loudest = std::max(loudest, run->takeBlock().value_or(0.0f));
    EXPECT_GT(loudest, 0.01f);

    const std::uint32_t open[] = { Block::kOpenGui };
    ASSERT_TRUE(run->client.sendCommands(open));
    // The new window gets the editor again (on a re-created instance) and is shown.
    ASSERT_TRUE(waitUntil([&] {
        run->drainBlock();
        return windows().size() == 1 && display->mapped(windows().front());
    })) << run->out();
    EXPECT_NE(windows().front(), first);
    EXPECT_NE(run->out().find("[synthcell] OPEN_GUI ch=0\n"), std::string::npos);
    EXPECT_EQ(run->client.stop(10000), 0);
}
