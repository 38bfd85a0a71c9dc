// The engine-side client's own failure reports: a program that is missing,
// a host that ends, a host that never answers.
#include "SynthTestFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tidewell;

using namespace synthtest;
using Error = SynthCellClient::Error;

namespace {

// A stand-in for synthcell that starts and then never does anything.
std::string hangingProgram(const fixtures::TempDir& dir)
{
#ifdef _WIN32
    return fixtures::standInProgram(dir.path(), "hangs", "sleep 60000");
#endif
    const std::string path = dir.file("hangs.sh");
    // exec puts sleep in the shell's place, so the process the client starts and kills is the
    // sleeper itself and no child is left behind. The temporary stream closes here; Linux refuses
    // to run a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\nexec sleep 60\n";
    // A newly written file has no execute permission, and without it the start would fail at once
    // instead of timing out.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

} // namespace

TEST(SynthClient, ReportsAProgramThatCannotStart)
{
    SynthRun run("x.vst3");
    run.settings.synthcellPath = run.dir.file("no-such-program");
    EXPECT_FALSE(run.start());
    EXPECT_EQ(run.client.error(), Error::launchFailed);

    SynthCellClient unset;
    EXPECT_FALSE(unset.start({}));
    EXPECT_EQ(unset.error(), Error::badArgument);

    SynthRun wide("x.vst3");
    // 512 frames is more than the 256 a render buffer holds, so the client refuses it as a bad
    // argument.
    wide.settings.blockSize = 512;
    EXPECT_FALSE(wide.start());
    EXPECT_EQ(wide.client.error(), Error::badArgument);
}

TEST(SynthClient, ReportsAHostThatEndsWithItsExitCode)
{
    for (bool engineCreatesBlock : { true, false }) {
        SynthRun run("/nonexistent/x.vst3");
        run.settings.engineCreatesBlock = engineCreatesBlock;
        EXPECT_FALSE(run.start());
        EXPECT_EQ(run.client.error(), Error::childExited);
        EXPECT_EQ(run.client.exitCode(), 4);
        EXPECT_NE(run.client.errorText().find("exited with code 4"), std::string::npos) << run.client.errorText();
    }
}

TEST(SynthClient, GivesUpOnAHostThatNeverAnswersAndKillsIt)
{
    SynthRun run("x.vst3");
    run.settings.synthcellPath = hangingProgram(run.dir);
    run.settings.startTimeoutMs = 300;
    EXPECT_FALSE(run.start());
    // This has to be read before stop(), after which the error is killed.
    EXPECT_EQ(run.client.error(), Error::startTimeout);
    EXPECT_FALSE(run.client.heartbeatAdvanced(250));
    auto code = run.client.stop(300);
    EXPECT_EQ(run.client.error(), Error::killed);
    ASSERT_TRUE(code.has_value());
    EXPECT_NE(*code, 0);
}

TEST(SynthClient, RefusesBatchesTheBlockCannotHold)
{
    if (synthBundle().empty())
        GTEST_SKIP() << "noteexpressionsynth.vst3 not built; run scripts/build-sdk-plugins";
    SynthRun run(synthBundle());
    ASSERT_TRUE(run.start()) << run.client.errorText();
    std::vector<tidewell::MidiEvent> events(65, noteOff(1));
    EXPECT_FALSE(run.client.sendMidi(events));
    EXPECT_EQ(run.client.error(), Error::badArgument);
    std::vector<std::uint32_t> codes(9, Block::kAllNotesOff);
    EXPECT_FALSE(run.client.sendCommands(codes));
    EXPECT_FALSE(run.client.sendPreset(std::string(65536, 'A')));
    EXPECT_FALSE(run.client.sendPreset(""));
    EXPECT_EQ(Block::loadAcquire(run.block().midiEventCount), 0u);
    EXPECT_EQ(Block::loadAcquire(run.block().commandCount), 0u);
    EXPECT_EQ(Block::loadAcquire(run.block().presetInLength), 0u);

    // A second batch cannot go in while synthcell waits for its block with
    // the first one unread: the wait times out instead of hanging.
    SynthRun busy(synthBundle());
    busy.settings.timeoutMs = 200;
    ASSERT_TRUE(busy.start()) << busy.client.errorText();
    const tidewell::MidiEvent one[] = { noteOn(60) };
    ASSERT_TRUE(busy.client.sendMidi(one));
    EXPECT_FALSE(busy.client.sendMidi(one));
    EXPECT_EQ(busy.client.error(), Error::timeout);
    EXPECT_TRUE(busy.client.heartbeatAdvanced(5000)); // it is alive, only waiting
}

// A client given no log paths names one file for both of synthcell's streams
// (start-up lines on standard output, MIDI traces on standard error) instead
// of the engine's console, and removes it when it goes; on request the log
// stays on the console.
// The transport is announced in the block before synthcell starts, with the
// first block's record; without the announcement the words stay 0 and the
// client refuses a transport, as it refuses one no transport can hold.
TEST(SynthClient, AnnouncesTheTransportOnlyWhenGivenOne)
{
    if (synthBundle().empty())
        GTEST_SKIP() << "noteexpressionsynth.vst3 not built; run scripts/build-sdk-plugins";
    Transport odd = transportAt(100.0);
    odd.time_signature_denominator = 3;
    for (int step = 0; step < 3; ++step) {
        SynthCellClient client;
        SynthCellClient::Settings settings;
        settings.synthcellPath = synthcellProgram();
        settings.pluginPath = synthBundle();
        if (step == 1)
            settings.transport = transportAt(90.0, 7, 8);
        if (step == 2)
            settings.transport = odd;
        if (step == 2) {
            EXPECT_FALSE(client.start(settings));
            EXPECT_EQ(client.error(), SynthCellClient::Error::badArgument);
            continue;
        }
        ASSERT_TRUE(client.start(settings)) << client.errorText();
        Block& block = *tidewell::channelOf(client).exchangeBlock();
        const bool announced = step == 1;
        EXPECT_EQ(Block::loadAcquire(block.transportAnnounce), announced ? Block::kTransportMagic : 0u);
        EXPECT_EQ(client.setTransport(transportAt(120.0)), announced);
        EXPECT_FALSE(client.setTransport(odd));
        if (!announced) {
            EXPECT_EQ(Block::loadAcquire(block.transportPending), 0u);
        }
        EXPECT_EQ(client.stop(5000), 0);
    }
}

// Transports given while a block is held go out when it is handed back, which
// starts the pass that takes them: the latest one wins.
TEST(SynthClient, TheLatestTransportBeforeTheHandBackIsTheOneWritten)
{
    if (synthBundle().empty())
        GTEST_SKIP() << "noteexpressionsynth.vst3 not built; run scripts/build-sdk-plugins";
    SynthCellClient client;
    SynthCellClient::Settings settings;
    settings.synthcellPath = synthcellProgram();
    settings.pluginPath = synthBundle();
    settings.transport = transportAt(120.0);
    ASSERT_TRUE(client.start(settings)) << client.errorText();
    Block& block = *tidewell::channelOf(client).exchangeBlock();
    std::vector<float> left(settings.blockSize), right(settings.blockSize);
    ASSERT_TRUE(client.readBlock(left.data(), right.data()));
    // The first record was taken by the pass that rendered this block.
    ASSERT_TRUE(waitUntil([&] { return Block::loadAcquire(block.transportPending) == 0; }, 5000));
    ASSERT_TRUE(client.setTransport(transportAt(90.0)));
    ASSERT_TRUE(client.setTransport(transportAt(60.0)));
    EXPECT_EQ(Block::loadAcquire(block.transportPending), 0u); // nothing written while the block is held
    client.releaseBlock();
    EXPECT_EQ(block.transport.tempo, 60.0);
    EXPECT_EQ(client.stop(5000), 0);
}

TEST(SynthClient, LogsToAFileItNamesUnlessToldToUseTheConsole)
{
    if (synthBundle().empty())
        GTEST_SKIP() << "noteexpressionsynth.vst3 not built; run scripts/build-sdk-plugins";
    std::string named;
    {
        SynthCellClient client;
        SynthCellClient::Settings settings;
        settings.synthcellPath = synthcellProgram();
        settings.pluginPath = synthBundle();
        EXPECT_FALSE(client.ready());
        ASSERT_TRUE(client.start(settings)) << client.errorText();
        EXPECT_TRUE(client.ready());
        EXPECT_TRUE(client.child().running);
        named = client.logPath();
        EXPECT_TRUE(named.starts_with(std::filesystem::temp_directory_path().string())) << named;
        EXPECT_TRUE(std::filesystem::path(named).filename().string().starts_with("tidewell-synthcell-")) << named;
        EXPECT_EQ(client.stop(5000), 0);
        EXPECT_FALSE(client.ready());
        EXPECT_EQ(client.child().exitText, "synthcell exited with code 0");
        const std::string log = client.child(1000).logTail;
        EXPECT_NE(log.find("[synthcell] "), std::string::npos) << log;
        EXPECT_NE(log.find("[midi] "), std::string::npos) << log;
    }
    EXPECT_FALSE(named.empty());
    EXPECT_FALSE(std::filesystem::exists(named)) << named;

    SynthCellClient console;
    SynthCellClient::Settings settings;
    settings.synthcellPath = synthcellProgram();
    settings.pluginPath = synthBundle();
    settings.logToConsole = true;
    ASSERT_TRUE(console.start(settings)) << console.errorText();
    EXPECT_EQ(console.logPath(), "");
    EXPECT_EQ(console.stop(5000), 0);
}
