// The engine's copy of synthcell's published state: with no guard word in the
// block, a copy is accepted only when two copies agree. A publication written
// between the two copies is simulated through the reader's pause.
#include "engine/src/synth/PublishedStateReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

using namespace tidewell;

namespace {

using Block = InstrumentExchangeBlock;
using Outcome = PublishedStateReader::Outcome;

class PublishedStateReaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::memset(block.get(), 0, sizeof(Block));
        publish('a', 40000);
    }

    // Bytes first, then the length, as synthcell writes a publication.
    void publish(char fill, std::uint32_t length)
    {
        std::memset(block->presetOut, fill, length);
        Block::storeRelease(block->presetOutLength, length);
    }

    Outcome attemptWith(std::function<void()> betweenCopies)
    {
        PublishedStateReader reader(*block, std::move(betweenCopies));
        Outcome outcome = reader.attempt();
        state = reader.state();
        return outcome;
    }

    std::unique_ptr<Block> block = std::make_unique<Block>();
    std::string state;
};

} // namespace

TEST_F(PublishedStateReaderTest, ASettledBlockGivesItsPublicationOrNone)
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
    std::memset(block->presetOut, 's', sizeof block->presetOut);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        block->presetOutLength = c.length;
        ASSERT_EQ(attemptWith([] {}), c.outcome);
        if (c.outcome == Outcome::whole) {
            EXPECT_EQ(state, std::string(c.length, 's'));
        }
    }
}

TEST_F(PublishedStateReaderTest, APublicationWrittenBetweenTheCopiesIsNotAccepted)
{
    struct Case {
        const char* what;
        std::function<void(Block&)> write;
    };
    const Case cases[] = {
        // The bytes change in place, the length is not stored yet.
        { "bytes half-way", [](Block& b) { std::memset(b.presetOut, 'b', 15000); } },
        // Same bytes up to the old length, then a longer length.
        { "only the length", [](Block& b) { Block::storeRelease(b.presetOutLength, 50000); } },
        { "a whole shorter publication",
            [](Block& b) {
                std::memset(b.presetOut, 'b', 30000);
                Block::storeRelease(b.presetOutLength, 30000);
            } },
        { "one byte at the end", [](Block& b) { b.presetOut[39999] = 'z'; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        publish('a', 40000);
        EXPECT_EQ(attemptWith([&] { c.write(*block); }), Outcome::changing);
    }
}

TEST_F(PublishedStateReaderTest, TheNextAttemptAfterAPublicationSettlesOnIt)
{
    ASSERT_EQ(attemptWith([&] { publish('b', 30000); }), Outcome::changing);
    ASSERT_EQ(attemptWith([] {}), Outcome::whole);
    EXPECT_EQ(state, std::string(30000, 'b'));
}

TEST_F(PublishedStateReaderTest, ALengthClearedBetweenTheCopiesIsNotAccepted)
{
    // synthcell never clears it, but a block reused by a new process starts at 0.
    EXPECT_EQ(attemptWith([&] { Block::storeRelease(block->presetOutLength, 0); }), Outcome::changing);
}
