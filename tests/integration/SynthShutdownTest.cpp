// How a real synthcell ends: by QUIT, or when its parent process is gone.
#include "SynthTestFixture.h"

#include "platform/ChildProcess.h"
#include "platform/SharedMemory.h"

#include <gtest/gtest.h>

using namespace tidewell;

using namespace synthtest;

namespace {

class SynthShutdown : public testing::Test {
protected:
    void SetUp() override
    {
        if (synthBundle().empty())
            GTEST_SKIP() << "noteexpressionsynth.vst3 not built; run scripts/build-sdk-plugins";
    }

    // Waits for the child's end without taking any block.
    static std::optional<int> exitWithoutTaking(SynthRun& run)
    {
        waitUntil([&] { return run.client.exitCode().has_value(); });
        return run.client.exitCode();
    }
};

} // namespace

TEST_F(SynthShutdown, QuitInABatchEndsInOrderAfterTheBatch)
{
    SynthRun run(synthBundle());
    run.settings.engineCreatesBlock = false; // synthcell creates the block and removes it again
    ASSERT_TRUE(run.start()) << run.client.errorText();
    const std::uint32_t batch[] = { Block::kQuit, Block::kAllNotesOff };
    ASSERT_TRUE(run.client.sendCommands(batch));
    run.drainBlock();
    auto code = exitWithoutTaking(run);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    // The rest of the batch still ran before the shutdown.
    EXPECT_NE(run.out().find("[synthcell] ALL_NOTES_OFF ch=0\n"), std::string::npos);
#ifndef _WIN32
    // The block was closed: its name is gone. (A Windows mapping keeps its
    // name while any view of it is open, and the client keeps its own.)
    EXPECT_EQ(platform::SharedMemory::openExisting(run.client.shmName(), Block::kSize), nullptr);
#endif
    const std::uint32_t beats = run.client.heartbeat();
    EXPECT_EQ(run.client.heartbeat(), beats);
}

TEST_F(SynthShutdown, ParentGoneWhileWaitingForTheEngineOrIdling)
{
    for (bool waitingForEngine : { true, false }) {
        SCOPED_TRACE(waitingForEngine ? "waiting for the engine" : "idling");
        std::string error;
#ifdef _WIN32
        auto parent = platform::ChildProcess::start(fixtures::standInPath(), { "sleep", "60000" }, {}, error);
#else
        auto parent = platform::ChildProcess::start("/bin/sleep", { "60" }, {}, error);
#endif
        ASSERT_NE(parent, nullptr) << error;
        SynthRun run(synthBundle());
        run.settings.parentPid = parent->pid();
        ASSERT_TRUE(run.start()) << run.client.errorText();
        if (!waitingForEngine) {
            ASSERT_TRUE(run.drainBlock()); // silent afterwards: synthcell idles
            ASSERT_TRUE(run.waitHeartbeats(2));
        }
        parent->kill();
        auto code = exitWithoutTaking(run);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 0);
        EXPECT_NE(run.out().find("[synthcell] parent gone - exiting\n"), std::string::npos);
    }
}

TEST_F(SynthShutdown, StopThroughTheClientWhileNotesSound)
{
    SynthRun run(synthBundle());
    ASSERT_TRUE(run.start()) << run.client.errorText();
    run.drainBlock();
    const tidewell::MidiEvent chord[] = { noteOn(48), noteOn(52), noteOn(55) };
    ASSERT_TRUE(run.client.sendMidi(chord));
    ASSERT_TRUE(run.takeBlock().has_value());
    // The client keeps taking blocks while it waits, so the QUIT is seen.
    EXPECT_EQ(run.client.stop(10000), 0);
    EXPECT_EQ(run.client.error(), SynthCellClient::Error::none);
}
