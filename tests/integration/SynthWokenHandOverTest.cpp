// The two ways an engine can wait for synthcell: polling (an engine that
// knows nothing of woken hand-overs) and woken through the block's reserved
// words. Both must render the same phrase to the same samples, block for
// block; the polling engine must leave the reserved words untouched, and
// synthcell with either engine must take both engines' creation modes.
#include "SynthTestFixture.h"

#include "tidewell/SynthCellRenderer.h"

#include <gtest/gtest.h>

using namespace tidewell;

using namespace synthtest;

namespace {

struct Engine {
    const char* label;
    bool woken;
    bool engineCreatesBlock;
};

std::vector<tidewell::MidiEvent> eventsOfBlock(int index)
{
    switch (index % 24) {
    case 0:
        return { noteOn(60), noteOn(67) };
    case 8:
        return { noteOff(60), noteOff(67) };
    default:
        return {};
    }
}

/// Renders 240 blocks of a phrase with silent stretches; the samples, and
/// whether the reserved words kept out of a polling engine's way.
std::vector<float> render(const Engine& engine, bool& reservedUntouched)
{
    SynthRun run(mdaBundle());
    run.settings.wokenWaits = engine.woken;
    run.settings.engineCreatesBlock = engine.engineCreatesBlock;
    EXPECT_TRUE(run.start()) << run.client.errorText();
    SynthCellRenderer renderer(run.client);
    EXPECT_TRUE(renderer.begin()) << run.client.errorText();
    std::vector<float> samples;
    std::vector<float> left(256), right(256);
    reservedUntouched = true;
    for (int index = 0; index < 240; ++index) {
        auto events = eventsOfBlock(index);
        if (!renderer.renderBlock(events, left.data(), right.data())) {
            ADD_FAILURE() << engine.label << " block " << index << ": " << run.client.errorText();
            break;
        }
        samples.insert(samples.end(), left.begin(), left.end());
        Block& block = run.block();
        reservedUntouched = reservedUntouched && Block::loadAcquire(block.wakeAnnounce) == 0
            && Block::loadAcquire(block.hostSleeping) == 0 && Block::loadAcquire(block.engineSleeping) == 0;
    }
    EXPECT_EQ(run.client.stop(5000), 0) << engine.label;
    return samples;
}

TEST(SynthWokenHandOver, BothEnginesRenderTheSameSamplesAndAPollingOneFindsTheReservedWordsUntouched)
{
    if (mdaBundle().empty())
        GTEST_SKIP() << "the SDK's mda synths are not built";
    const Engine engines[] = {
        { "polling, engine creates the block", false, true },
        { "woken, engine creates the block", true, true },
        { "woken, synthcell creates the block", true, false },
        { "polling, synthcell creates the block", false, false },
    };
    std::vector<float> first;
    for (const auto& engine : engines) {
        SCOPED_TRACE(engine.label);
        bool untouched = false;
        auto samples = render(engine, untouched);
        ASSERT_EQ(samples.size(), 240u * 256);
        if (first.empty())
            first = samples;
        else
            EXPECT_EQ(samples, first) << "the blocks differ from the polling engine's";
        if (!engine.woken) {
            EXPECT_TRUE(untouched) << "a reserved word moved under a polling engine";
        }
    }
}

} // namespace
