// The SDK's hostchecker, a plug-in that checks how its host treats it, loaded
// and rendered by a real synthcell process.
#include "SynthTestFixture.h"

#include <gtest/gtest.h>

using namespace synthtest;

// Drives one process from start to exit: two notes go in, 40 blocks come out, the notes are
// released, and a published state must exist before the quit command ends the process with code 0.
TEST(SynthHostchecker, LoadsRendersAndPublishesItsStateInTheProcess)
{
    std::string bundle = fixtures::sdkPlugin("hostchecker.vst3");
    if (bundle.empty())
        GTEST_SKIP() << "hostchecker.vst3 not built; run scripts/build-sdk-plugins";
    // Declared before the run and so destroyed after it: the temporary home outlasts the SynthRun.
    fixtures::TempHome home;
    SynthRun run(bundle);
    ASSERT_TRUE(run.start()) << run.client.errorText() << run.err();
    const tidewell::MidiEvent notes[] = { noteOn(60), noteOn(64) };
    ASSERT_TRUE(run.client.sendMidi(notes));
    for (int block = 0; block < 40; ++block)
        ASSERT_TRUE(run.takeBlock().has_value()) << "block " << block << ": " << run.client.errorText() << run.err();
    const tidewell::MidiEvent releases[] = { noteOff(60), noteOff(64) };
    ASSERT_TRUE(run.client.sendMidi(releases));
    ASSERT_TRUE(run.takeBlock().has_value()) << run.client.errorText();
    EXPECT_TRUE(run.client.publishedState().has_value()) << "hostchecker keeps a state";
    const std::uint32_t quit[] = { Block::kQuit };
    ASSERT_TRUE(run.client.sendCommands(quit));
    // Blocks are still handed back while waiting, so that synthcell's loop keeps turning and can
    // reach the quit command.
    ASSERT_TRUE(waitUntil([&] {
        run.drainBlock();
        return run.client.exitCode().has_value();
    }));
    EXPECT_EQ(run.client.exitCode(), 0) << run.out() << run.err();
}
