// Sample-accurate notes: an engine that announces frame offsets has a note
// start on its frame within the block, one that does not keeps today's
// timing (every note at the block's start) whatever its events' offset bytes
// hold. Rendered through a click instrument of ours (a single 1.0 on the
// note-on's frame) and through the SDK's mda DX10.
#include "TestEnvironment.h"
#include "Vst2TestPlugin.h"

#include "synthcell/host/InstrumentExchangeBlock.h"
#include "tidewell/SynthCellClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace tidewell;

namespace {

using Block = InstrumentExchangeBlock;

constexpr std::uint32_t kBlock = 256;

struct OffsetCase {
    const char* label;
    bool announced;
    std::uint16_t offset;
    std::uint32_t expectedFrame;
};

/// The block rendered after a note-on at `offset` was sent (none: no note),
/// in a fresh synthcell.
std::vector<float> blockAfter(
    const std::string& plugin, tidewell::PluginFormat format, bool announced, std::optional<std::uint16_t> offset)
{
    fixtures::TempDir dir;
    SynthCellClient client;
    SynthCellClient::Settings settings;
    settings.synthcellPath = TIDEWELL_SYNTHCELL_PATH;
    settings.pluginPath = plugin;
    settings.format = format;
    settings.blockSize = kBlock;
    settings.frameOffsets = announced;
    settings.shmName = fixtures::uniqueShmName("offset");
    settings.stdoutPath = dir.file("out.log");
    settings.stderrPath = dir.file("err.log");
    std::vector<float> left(kBlock), right(kBlock);
    EXPECT_TRUE(client.start(settings)) << client.errorText();
    // The block rendered before any event is waiting; the note goes into the next.
    EXPECT_TRUE(client.waitBlock(left.data(), right.data())) << client.errorText();
    if (offset) {
        const MidiEvent on = noteOn(0, 60, 127, *offset);
        EXPECT_TRUE(client.sendMidi(std::span(&on, 1))) << client.errorText();
    }
    client.releaseBlock();
    EXPECT_TRUE(client.takeBlock(left.data(), right.data())) << client.errorText();
    client.stop(5000);
    return left;
}

/// The first frame at which the block with the note differs from `without`.
std::optional<std::uint32_t> onsetOf(const std::vector<float>& with, const std::vector<float>& without)
{
    for (std::uint32_t i = 0; i < kBlock; ++i) {
        if (std::fabs(with[i] - without[i]) > 1e-4f)
            return i;
    }
    return std::nullopt;
}

const OffsetCase kCases[] = {
    { "announced, first frame", true, 0, 0 },
    { "announced, frame 1", true, 1, 1 },
    { "announced, frame 100", true, 100, 100 },
    { "announced, last frame", true, 255, 255 },
    { "announced, beyond the block: its last frame", true, 1000, 255 },
    { "not announced: junk in the offset bytes is not read", false, 100, 0 },
};

TEST(FrameOffset, AClickLandsOnItsFrameOnlyWhenTheEngineAnnouncedOffsets)
{
    fixtures::Vst2TestPlugin click("vst2-click");
    ASSERT_TRUE(click.available());
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        auto with = blockAfter(click.path(), tidewell::PluginFormat::vst2, c.announced, c.offset);
        EXPECT_EQ(onsetOf(with, std::vector<float>(kBlock, 0.0f)), c.expectedFrame);
    }
}

TEST(FrameOffset, AVst3NoteStartsOnItsFrame)
{
    std::string mda = fixtures::sdkPlugin("mda-vst3.vst3");
    if (mda.empty())
        GTEST_SKIP() << "the SDK's mda synths are not built";
    const auto without = blockAfter(mda, tidewell::PluginFormat::vst3, true, std::nullopt);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        auto onset = onsetOf(blockAfter(mda, tidewell::PluginFormat::vst3, c.announced, c.offset), without);
        ASSERT_TRUE(onset.has_value()) << "the note changed nothing in its block";
        // Up to the note's frame the block is what it is without the note.
        EXPECT_GE(*onset, c.expectedFrame);
        EXPECT_LT(*onset, c.expectedFrame + 8);
    }
}

} // namespace
