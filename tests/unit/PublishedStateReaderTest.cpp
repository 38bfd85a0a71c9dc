// The engine's copy of synthcell's published state: with no guard word in the
// block, a copy is accepted only when two copies agree.
#include "engine/PublishedStateReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

using Block = InstrumentExchangeBlock;
using Outcome = PublishedStateReader::Outcome;

std::unique_ptr<Block> zeroedBlock()
{
    auto block = std::make_unique<Block>();
    std::memset(block.get(), 0, sizeof(Block));
    return block;
}

// Writes a publication the way synthcell does (bytes in place, then the
// length), in pieces so that a reader can catch it half-way.
void publishInPieces(Block& block, char fill, std::uint32_t length)
{
    constexpr std::uint32_t kPiece = 512;
    for (std::uint32_t at = 0; at < length; at += kPiece) {
        std::memset(block.presetOut + at, fill, std::min(kPiece, length - at));
        std::this_thread::yield();
    }
    Block::storeRelease(block.presetOutLength, length);
}

} // namespace

TEST(PublishedStateReader, AnswersWhatASettledBlockHolds)
{
    struct Case {
        const char* what;
        std::uint32_t length;
        Outcome outcome;
    };
    const Case cases[] = {
        { "nothing published yet", 0, Outcome::none },
        { "one byte", 1, Outcome::whole },
        { "largest publication", Block::kPresetCapacity - 1, Outcome::whole },
        { "length synthcell never writes", Block::kPresetCapacity, Outcome::none },
        { "garbage length", 0xffffffffu, Outcome::none },
    };
    auto block = zeroedBlock();
    std::memset(block->presetOut, 's', sizeof block->presetOut);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        block->presetOutLength = c.length;
        PublishedStateReader reader(*block);
        ASSERT_EQ(reader.attempt(), c.outcome);
        if (c.outcome == Outcome::whole)
            EXPECT_EQ(reader.state(), std::string(c.length, 's'));
    }
}

TEST(PublishedStateReader, NeverAcceptsACopyThatMixesTwoPublications)
{
    auto block = zeroedBlock();
    publishInPieces(*block, 'a', 40000);
    std::atomic<bool> stop { false };
    std::thread writer([&] {
        // Two publications of different lengths and bytes, each followed by a
        // quiet moment in which a reader can settle.
        for (int i = 0; !stop.load(); ++i) {
            if (i % 2 == 0)
                publishInPieces(*block, 'b', 30000);
            else
                publishInPieces(*block, 'a', 40000);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    int whole = 0;
    int changing = 0;
    PublishedStateReader reader(*block);
    for (int attempt = 0; attempt < 300; ++attempt) {
        Outcome outcome = reader.attempt();
        ASSERT_NE(outcome, Outcome::none);
        if (outcome == Outcome::changing) {
            ++changing;
            continue;
        }
        ++whole;
        const std::string& state = reader.state();
        const bool allA = state == std::string(40000, 'a');
        const bool allB = state == std::string(30000, 'b');
        ASSERT_TRUE(allA || allB) << "mixed copy of " << state.size() << " bytes starting with " << state.front();
    }
    stop = true;
    writer.join();
    EXPECT_GT(whole, 0);
    EXPECT_GT(changing, 0) << "the writer never overlapped a read; the test proves nothing";
}
