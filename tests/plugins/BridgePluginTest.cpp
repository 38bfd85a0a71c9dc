/*
 * Runs job chains in a separate rackrunner through BridgeRun and judges them by the samples, slot
 * latencies and log text that come back. A case builds its job with jobOf, must see start succeed
 * before it sends audio or commands, and expects stop to return 0. Where exact samples matter,
 * renderInProcess plays the same job inside the test as the reference. The syncdelay cases instead
 * send single impulses and read the delay from the frame where the echo lands.
 */
#include "BridgeRun.h"

#include "rackrunner/chain/DescCache.h"
#include "rackrunner/chain/JuceFxEngine.h"
#include "tidewell/FxEditorControl.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <optional>

using namespace tidewell;

using fixtures::BridgeRun;

namespace {

// GTEST_SKIP returns from the enclosing function, so this has to stand directly in a test body;
// inside a helper it would leave only the helper. The semicolon at the place of use ends the
// message.
#define REQUIRE_PLUGIN(path, bundle)                                                                                   \
    if ((path).empty())                                                                                                \
    GTEST_SKIP() << bundle << " is not installed; run scripts/setup and scripts/build-sdk-plugins"

class BridgePlugins : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each starts with its own home. The
    // description cache case depends on that when it asserts that no cache file exists yet.
    fixtures::TempHome home;
    std::string maxim = fixtures::systemVst3("ZaMaximX2.vst3");
    std::string again = fixtures::sdkPlugin("again.vst3");
    std::string adelay = fixtures::sdkPlugin("adelay.vst3");
    std::string syncdelay = fixtures::sdkPlugin("syncdelay.vst3");
};

// A path's index becomes its slot number, and repeated paths stay separate slots. Block size keeps
// the job's default unless the caller sets it afterwards.
FxJobFile jobOf(const std::vector<std::string>& paths)
{
    FxJobFile job;
    for (const auto& path : paths)
        job.chain.push_back({ "vst3", path, "", false });
    return job;
}

TEST_F(BridgePlugins, ReportsZaMaximX2LatencyPerSlotAndInTotal)
{
    REQUIRE_PLUGIN(maxim, "ZaMaximX2.vst3");
    BridgeRun run;
    FxJobFile job = jobOf({ maxim, "/no/such/plugin.vst3", maxim });
    // Same valid file, but with the type in upper case: this slot is expected to add no latency
    // and, unlike the missing file in slot 1, to leave no line in the log.
    job.chain.push_back({ "VST3", maxim, "", false });
    ASSERT_TRUE(run.start(job)) << run.client.errorText() << "\n" << run.log();
    // Slots that load nothing keep their place with 0, so indexes still match the job. The total
    // logged below is 480 + 0 + 480 + 0 = 960.
    EXPECT_EQ(run.client.slotLatencies(), std::vector<int>({ 480, 0, 480, 0 }));
    EXPECT_EQ(run.stop(), 0);
    // Read after the stop, so that the check for an absent "slot 3" covers the whole run.
    std::string log = run.log();
    EXPECT_NE(log.find("[JuceFxLoop] prepared sr=48000 block=256 latency=960\n"), std::string::npos) << log;
    EXPECT_NE(
        log.find("[JuceFxEngine] slot 1 no VST3 desc: /no/such/plugin.vst3 — file not found\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("slot 3"), std::string::npos) << log;
}

// Runs the same chain in this process, on this thread as JUCE's message thread.
std::vector<std::vector<float>> renderInProcess(
    const FxJobFile& job, const std::vector<float>& left, const std::vector<float>& right, int blockSize)
{
    // Declared before the engine so that it is destroyed after it: JUCE stays initialised for the
    // engine's whole life.
    juce::ScopedJuceInitialiser_GUI juce;
    JuceFxEngine engine;
    for (const auto& slot : job.chain)
        engine.chain.push_back({ slot.type, slot.path, slot.presetB64, slot.bypass });
    engine.prepare(48000, blockSize);
    // processStereo overwrites its buffers, so it works on copies and the caller's input stays
    // intact for later comparison.
    std::vector<float> outLeft = left, outRight = right;
    // Both channels need the same length, a multiple of blockSize; a partial last block would make
    // the engine run past the end of the vectors.
    for (std::size_t at = 0; at < left.size(); at += static_cast<std::size_t>(blockSize))
        engine.processStereo(outLeft.data() + at, outRight.data() + at, blockSize);
    engine.release();
    return { outLeft, outRight };
}

TEST_F(BridgePlugins, ChainOutputMatchesTheSameChainInProcess)
{
    REQUIRE_PLUGIN(again, "again.vst3");
    REQUIRE_PLUGIN(adelay, "adelay.vst3");
    REQUIRE_PLUGIN(maxim, "ZaMaximX2.vst3");
    constexpr int kBlock = 128;
    FxJobFile job = jobOf({ again, adelay, maxim });
    job.blockSize = kBlock;
    // 128 * 400 = 51200 frames, a little over one second. The channels carry different signals, so
    // swapped or merged channels would fail the comparison.
    auto left = fixtures::sineWave(kBlock * 400, 220, 48000, 0.8f);
    auto right = fixtures::noise(kBlock * 400, 9, 0.8f);

    FxBridgeClient::Settings settings;
    settings.blockSize = kBlock;
    BridgeRun run(settings);
    ASSERT_TRUE(run.start(job)) << run.client.errorText() << "\n" << run.log();
    std::vector<float> outLeft, outRight;
    ASSERT_TRUE(run.process(left, right, outLeft, outRight)) << run.client.errorText() << "\n" << run.log();
    EXPECT_EQ(run.stop(), 0);

    auto expected = renderInProcess(job, left, right, kBlock);
    // Agreement with the reference would also hold if both sides were silent or both passed the
    // input through, so the energy and the difference from the input are checked too.
    double energy = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_NEAR(outLeft[i], expected[0][i], 1e-5) << "left sample " << i;
        ASSERT_NEAR(outRight[i], expected[1][i], 1e-5) << "right sample " << i;
        energy += outLeft[i] * outLeft[i];
    }
    EXPECT_GT(energy, 1.0) << "the chain produced silence";
    EXPECT_NE(outLeft, left) << "the chain did nothing";
}

TEST_F(BridgePlugins, DescriptionCacheIsWrittenOnceAndThenServesEverything)
{
    REQUIRE_PLUGIN(again, "again.vst3");
    REQUIRE_PLUGIN(maxim, "ZaMaximX2.vst3");
    // The repeated plug-in must reuse the entry made for slot 0, which is why three slots give two
    // entries.
    FxJobFile job = jobOf({ again, maxim, again });
    std::string cachePath = descCacheFile().getFullPathName().toStdString();
    ASSERT_FALSE(std::filesystem::exists(cachePath));
    {
        // The inner scope ends the first run completely before the cache file's text and time are
        // taken as the baseline.
        BridgeRun first;
        ASSERT_TRUE(first.start(job)) << first.client.errorText() << "\n" << first.log();
        EXPECT_EQ(first.stop(), 0);
    }
    std::string written = fixtures::readText(cachePath);
    auto writtenTime = std::filesystem::last_write_time(cachePath);
    EXPECT_NE(written.find("\"path\":\"" + again + "\""), std::string::npos) << written;
    EXPECT_NE(written.find("\"name\":\"ZaMaximX2\""), std::string::npos) << written;
    // Counting braces works because an entry is one flat object and nothing around the entries
    // adds a brace.
    EXPECT_EQ(std::count(written.begin(), written.end(), '{'), 2) << "one entry per distinct plug-in";

    BridgeRun second;
    ASSERT_TRUE(second.start(job)) << second.client.errorText() << "\n" << second.log();
    // The latency of 480 shows that the plug-in really loads from its cached description.
    EXPECT_EQ(second.client.slotLatencies(), std::vector<int>({ 0, 480, 0 }));
    EXPECT_EQ(second.stop(), 0);
    // A scan always appends an entry and rewrites the file, so an untouched
    // file means the second run scanned nothing.
    EXPECT_EQ(fixtures::readText(cachePath), written);
    // Equal text alone would miss a rewrite with identical content; the time catches it.
    EXPECT_EQ(std::filesystem::last_write_time(cachePath), writtenTime);
}

// The capture file is replaced only by a whole new one: a capture whose file
// cannot be written says so, claims no success and keeps the state saved
// before, and the next capture that can write replaces it.
TEST_F(BridgePlugins, ACaptureThatCannotBeWrittenSaysSoAndKeepsTheFileBefore)
{
    REQUIRE_PLUGIN(again, "again.vst3");
    BridgeRun run;
    ASSERT_TRUE(run.start(jobOf({ again }))) << run.client.errorText() << "\n" << run.log();
    FxEditorControl control(run.client, run.jobPath());
    const std::string capturePath = control.captureFilePath();
    const std::string before = "{\"slot\":0,\"preset_b64\":\"QUJD\"}\n";
    {
        std::ofstream file(fixtures::u8path(capturePath), std::ios::binary);
        file << before;
    }
    // A folder where the temporary file would go: it cannot be created.
    const auto blocker = fixtures::u8path(capturePath + ".tmp");
    ASSERT_TRUE(std::filesystem::create_directory(blocker));
    // Sent as a bare command because the outcome awaited here is the refusal in the log, not a
    // captured state.
    ASSERT_TRUE(run.client.sendCommand(0, "ed.capture", 0.0f));
    ASSERT_TRUE(fixtures::waitFor(
        [&] { return run.log().find("[JuceFxLoop] capture slot=0 not written — ") != std::string::npos; }, 10000))
        << run.log();
    EXPECT_EQ(run.log().find("[JuceFxLoop] capture slot=0 -> "), std::string::npos) << run.log();
    EXPECT_EQ(fixtures::readText(capturePath), before);
    // The folder is empty, so a careless cleanup could delete it, just as the plain remove below
    // does.
    EXPECT_TRUE(std::filesystem::is_directory(blocker)) << "only what the capture made is removed";

    std::filesystem::remove(blocker);
    auto capture = control.capture(0);
    ASSERT_TRUE(capture) << run.log();
    // Comparing the whole text proves that the old line was replaced, not appended to.
    EXPECT_EQ(fixtures::readText(capturePath), "{\"slot\":0,\"preset_b64\":\"" + capture->presetB64 + "\"}\n");
    EXPECT_FALSE(std::filesystem::exists(blocker));
    EXPECT_EQ(run.stop(), 0);
}

// syncdelay repeats its input after its delay, a whole note (4 quarters) by
// default, at the tempo of its process context: 120 BPM while it has none.
constexpr int kEchoBlock = 256;

/// Silence with a full-scale sample at each of `frames`, `length` frames long.
std::vector<float> impulses(int length, const std::vector<int>& frames)
{
    // Each entry of `frames` must lie within 0 to length - 1, as the indexing below is unchecked.
    std::vector<float> signal(static_cast<std::size_t>(length), 0.0f);
    for (int frame : frames)
        signal[static_cast<std::size_t>(frame)] = 1.0f;
    return signal;
}

/// The frames of `signal` that are not silent.
std::vector<int> soundingFrames(const std::vector<float>& signal)
{
    std::vector<int> frames;
    for (std::size_t i = 0; i < signal.size(); ++i) {
        // The absolute value catches negative samples as well, and the threshold ignores tiny
        // rounding residue.
        if (std::fabs(signal[i]) > 1e-6f)
            frames.push_back(static_cast<int>(i));
    }
    return frames;
}

/// Whole blocks that hold `frames` frames.
int wholeBlocks(int frames) { return (frames + kEchoBlock - 1) / kEchoBlock * kEchoBlock; }

TEST_F(BridgePlugins, SyncDelayEchoesAWholeNoteLaterAtTheEnginesTempo)
{
    REQUIRE_PLUGIN(syncdelay, "syncdelay.vst3");
    // A whole note lasts 4 * 60 / tempo seconds: at 150 BPM that is 1.6 s, or 76800 frames at 48
    // kHz.
    struct Case {
        const char* what;
        std::optional<double> tempo;
        int delay; ///< a whole note at 48 kHz
    } cases[] = {
        { "no transport: its own 120 BPM", std::nullopt, 96000 },
        { "150 BPM", 150.0, 76800 },
        { "240 BPM", 240.0, 48000 },
    };
    const FxJobFile job = jobOf({ syncdelay });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FxBridgeClient::Settings settings;
        settings.blockSize = kEchoBlock;
        if (c.tempo)
            settings.transport = transportAt(*c.tempo);
        BridgeRun run(settings);
        ASSERT_TRUE(run.start(job)) << run.client.errorText() << "\n" << run.log();
        // The 1000 extra frames leave room after the echo. Without a transport, 97100 frames round
        // up to 380 blocks, or 97280 frames.
        const auto input = impulses(wholeBlocks(100 + c.delay + 1000), { 100 });
        std::vector<float> outLeft, outRight;
        ASSERT_TRUE(run.process(input, input, outLeft, outRight)) << run.client.errorText() << "\n" << run.log();
        EXPECT_EQ(run.stop(), 0);
        // A single sounding frame also shows that the dry impulse at frame 100 is not passed
        // through.
        EXPECT_EQ(soundingFrames(outLeft), std::vector<int>({ 100 + c.delay }));
        EXPECT_EQ(soundingFrames(outRight), std::vector<int>({ 100 + c.delay }));
        EXPECT_EQ(outLeft[static_cast<std::size_t>(100 + c.delay)], 1.0f);
        // An engine that gives no transport gets what the chain gave before
        // there was one: the same chain in process, without a play head.
        if (!c.tempo) {
            EXPECT_EQ(outLeft, renderInProcess(job, input, input, kEchoBlock)[0]);
        }
    }
}

TEST_F(BridgePlugins, SyncDelayFollowsATempoChangeWithinTheStream)
{
    REQUIRE_PLUGIN(syncdelay, "syncdelay.vst3");
    FxBridgeClient::Settings settings;
    settings.blockSize = kEchoBlock;
    settings.transport = transportAt(240.0);
    BridgeRun run(settings);
    ASSERT_TRUE(run.start(jobOf({ syncdelay }))) << run.client.errorText() << "\n" << run.log();
    // 240 blocks at 240 BPM, then 150 BPM from the next block on; an impulse
    // in each part.
    constexpr int kChange = 240 * kEchoBlock;
    // This part is 61440 frames long, so its echo at 48100 arrives before the tempo changes and
    // cannot spill into the second part.
    const auto first = impulses(kChange, { 100 });
    const auto second = impulses(wholeBlocks(100 + 76800 + 1000), { 100 });
    std::vector<float> outFirst, outSecond, outRight;
    ASSERT_TRUE(run.process(first, first, outFirst, outRight)) << run.client.errorText() << "\n" << run.log();
    Transport slower = transportAt(150.0);
    slower.position_samples = kChange;
    // The elapsed part played at the old tempo, so the position is counted with 240 BPM: 61440
    // frames are 1.28 s, or 5.12 quarters.
    slower.position_quarters = 240.0 * kChange / 48000.0 / 60.0;
    // Has to come before the second process call, so that its first block already runs at 150 BPM.
    ASSERT_TRUE(run.client.setTransport(slower));
    ASSERT_TRUE(run.process(second, second, outSecond, outRight)) << run.client.errorText() << "\n" << run.log();
    EXPECT_EQ(run.stop(), 0);
    EXPECT_EQ(soundingFrames(outFirst), std::vector<int>({ 100 + 48000 }));
    // Frames count from the start of the second part, not from the start of the stream.
    EXPECT_EQ(soundingFrames(outSecond), std::vector<int>({ 100 + 76800 }));
}

} // namespace
