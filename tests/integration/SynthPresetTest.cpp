// Presets in and out of a real synthcell hosting the SDK's instruments: the
// Note Expression Synth, silent until it gets a note, and mda DX10, whose
// state holds its parameters where a test can change one.
#include "SynthTestFixture.h"

#include "common/Base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace synthtest;

namespace {

class SynthPresets : public testing::Test {
protected:
    void SetUp() override
    {
        if (mdaBundle().empty() || synthBundle().empty())
            GTEST_SKIP() << "mda-vst3.vst3 or noteexpressionsynth.vst3 not built; run scripts/build-sdk-plugins";
    }

    static std::unique_ptr<SynthRun> started(const std::string& bundle, const std::string& presetFile = {})
    {
        auto run = std::make_unique<SynthRun>(bundle);
        run->settings.presetFile = presetFile;
        EXPECT_TRUE(run->start()) << run->client.errorText() << "\n" << run->err();
        return run;
    }

    // Keeps handing blocks back until `condition` holds; one no-op MIDI
    // record first makes the instrument process a block.
    static bool renderUntil(SynthRun& run, const std::function<bool()>& condition)
    {
        const tidewell::MidiEvent wake[] = { record(10) };
        run.drainBlock();
        if (!run.client.sendMidi(wake))
            return false;
        return waitUntil([&] {
            run.drainBlock();
            return condition();
        });
    }
};

// mda keeps its parameters as big-endian floats after the program chunk's
// header; this sets the first one of the current program.
std::string withFirstParameter(const std::string& text, float value)
{
    std::string bytes;
    EXPECT_TRUE(decodeBase64(text, bytes));
    std::size_t program = bytes.find("FxCk");
    EXPECT_NE(program, std::string::npos);
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i)
        bytes[program + 48 + i] = static_cast<char>(bits >> (24 - 8 * i));
    return base64Encode(bytes);
}

} // namespace

TEST_F(SynthPresets, AStubIsRejectedAndAHundredBytesAreApplied)
{
    auto run = started(synthBundle());
    Block& block = run->block();
    ASSERT_TRUE(run->drainBlock());
    ASSERT_TRUE(run->client.sendPreset(std::string(99, 'A')));
    ASSERT_TRUE(run->waitForOut("[synthcell] preset rejected ch=0 (stub 99B)\n"));
    EXPECT_EQ(Block::loadAcquire(block.presetInLength), 0u);

    const auto before = run->client.publishedState();
    ASSERT_TRUE(before.has_value());
    // 100 "A"s decode to 75 zero bytes: both lengths 0, nothing to restore.
    ASSERT_TRUE(run->client.sendPreset(std::string(100, 'A')));
    ASSERT_TRUE(run->waitForOut("[synthcell] preset applied from SHM ch=0 (100B)\n"));
    EXPECT_EQ(Block::loadAcquire(block.presetInLength), 0u);
    const std::string out = run->out();
    EXPECT_NE(out.find("[Vst3Instrument] loaded serialized state ch=0 component=0 controller=0\n"), std::string::npos);
    const std::size_t applied = out.find("[synthcell] preset applied from SHM ch=0 (100B)\n");
    EXPECT_LT(applied, out.find("[synthcell] panic after preset ch=0\n", applied));
    EXPECT_EQ(run->client.publishedState(), before);
}

TEST_F(SynthPresets, A65536BytePresetStaysInTheBlockUntouched)
{
    auto run = started(synthBundle());
    Block& block = run->block();
    ASSERT_TRUE(run->drainBlock());
    std::memset(block.presetIn, 'A', sizeof block.presetIn);
    Block::storeRelease(block.presetInLength, Block::kPresetCapacity);
    // Idle passes run every 15 ms or so; three heartbeats cover many of them.
    ASSERT_TRUE(run->waitHeartbeats(3));
    EXPECT_EQ(Block::loadAcquire(block.presetInLength), Block::kPresetCapacity);
    EXPECT_EQ(run->out().find("preset applied"), std::string::npos);
}

TEST_F(SynthPresets, StateSurvivesPresetOutToPresetFileToANewProcess)
{
    std::string changed;
    {
        auto first = started(mdaBundle());
        auto initial = first->client.publishedState();
        ASSERT_TRUE(initial.has_value());
        changed = withFirstParameter(*initial, 0.25f);
        ASSERT_NE(changed, *initial);
        first->drainBlock();
        ASSERT_TRUE(first->client.sendPreset(changed));
        ASSERT_TRUE(first->waitForOut("[synthcell] preset applied from SHM ch=0 ("));
        // mda takes a new state over with its next block; the republish check
        // then publishes it.
        ASSERT_TRUE(renderUntil(*first, [&] { return first->client.publishedState() == changed; })) << first->out();
        EXPECT_NE(first->out().find("[synthcell] preset republished ch=0 ("), std::string::npos);
        EXPECT_EQ(first->client.stop(10000), 0);
    }

    fixtures::TempDir dir;
    const std::string file = dir.file("dx10.preset");
    std::ofstream(file, std::ios::binary) << changed;
    auto second = started(mdaBundle(), file);
    ASSERT_TRUE(second->waitForOut(
        "[synthcell] preset restored from " + file + " (" + std::to_string(changed.size()) + "B)\n"));
    ASSERT_TRUE(renderUntil(*second, [&] { return second->client.publishedState() == changed; })) << second->out();
}

TEST_F(SynthPresets, AMissingPresetFileIsReportedAndTheInstrumentStarts)
{
    auto run = started(mdaBundle(), "/nonexistent/dx10.preset");
    EXPECT_NE(run->out().find("[synthcell] preset file open failed: /nonexistent/dx10.preset\n"), std::string::npos);
    ASSERT_TRUE(run->drainBlock());
    const tidewell::MidiEvent on[] = { noteOn(60) };
    ASSERT_TRUE(run->client.sendMidi(on));
    float loudest = 0.0f;
    for (int i = 0; i < 10; ++i)
        loudest = std::max(loudest, run->takeBlock().value_or(0.0f));
    EXPECT_GT(loudest, 0.05f); // well above what DX10 gives before its first note
}
