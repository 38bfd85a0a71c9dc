/*
 * Checks the rules that users of the exchange block rely on: where its render buffers lie, which
 * MIDI records have valid data bytes, and what a preset publication writes. The last test covers
 * the named mapping that holds such a block, and how handles to it are opened, shared and closed.
 * The block tests use a private block on the heap; the handle test uses a mapping with a unique
 * name.
 */
#include "synthcell/host/InstrumentExchangeBlock.h"
#include "synthcell/host/ExchangeBlockHandle.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using Block = InstrumentExchangeBlock;

InstrumentMidiEvent event(std::uint8_t kind, std::uint8_t number, std::uint8_t velocity = 0, std::uint8_t value = 0,
    std::uint8_t valueHigh = 0)
{
    InstrumentMidiEvent e {};
    e.kind = kind;
    e.number = number;
    e.velocity = velocity;
    e.value = value;
    e.valueHigh = valueHigh;
    return e;
}

// The address must not lie before the block: the difference is cast to an unsigned type, so a
// negative one would turn into a huge offset.
std::size_t offsetIn(Block& block, const void* address)
{
    return static_cast<std::size_t>(
        static_cast<const std::uint8_t*>(address) - reinterpret_cast<std::uint8_t*>(&block));
}

} // namespace

TEST(InstrumentExchangeBlock, RenderBufferOfChannelAndBufferSitsWhereTheLayoutSays)
{
    auto block = std::make_unique<Block>();
    for (int channel = 0; channel < 2; ++channel) {
        // A channel's two buffers lie next to each other, 1024 bytes apart, and channels are 2048
        // apart: channel 1, buffer 1 starts at 28332 + 2048 + 1024 = 31404.
        for (std::uint32_t buffer = 0; buffer < 2; ++buffer)
            EXPECT_EQ(
                offsetIn(*block, block->renderBuffer(channel, buffer)), 28332u + 2048u * channel + 1024u * buffer);
    }
    // Only bit 0 of a buffer number counts.
    EXPECT_EQ(block->renderBuffer(1, 3), block->renderBuffer(1, 1));
}

TEST(InstrumentExchangeBlock, RecordsWithDataBytesAbove127AreNoMidi)
{
    struct Case {
        const char* what;
        InstrumentMidiEvent record;
        bool valid;
    };
    // Only the data bytes are judged, not the kind: 10 and 0x90 pass because their number and
    // velocity are in range. Code that needs a known kind has to check that separately.
    const Case cases[] = {
        { "note on", event(Block::kNoteOn, 60, 100), true },
        { "note on velocity 0", event(Block::kNoteOn, 60, 0), true },
        { "note off", event(Block::kNoteOff, 60), true },
        { "controller", event(Block::kControlChange, 7, 0, 100), true },
        { "kind 10", event(10, 60, 100), true },
        { "full status byte 0x90", event(0x90, 60, 100), true },
        { "note above 127", event(Block::kNoteOn, 128, 100), false },
        { "velocity above 127", event(Block::kNoteOn, 60, 200), false },
        { "note off above 127", event(Block::kNoteOff, 255), false },
        { "controller value above 127", event(Block::kControlChange, 7, 0, 128), false },
        { "program above 127", event(Block::kProgramChange, 0, 0, 130), false },
        { "pitch bend high byte above 127", event(Block::kPitchBend, 0, 0, 0, 128), false },
        { "pitch bend top", event(Block::kPitchBend, 0, 0, 127, 127), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Block::dataBytesValid(c.record), c.valid);
    }
}

TEST(InstrumentExchangeBlock, PublicationWritesBytesAndLengthAndLeavesTheReservedWordsAlone)
{
    auto block = std::make_unique<Block>();
    // The fill pattern makes untouched bytes recognisable, so a write past the published length or
    // into the reserved words shows up.
    std::memset(block.get(), 0xA5, sizeof(Block));
    block->publishPreset("first", 5);
    EXPECT_EQ(block->presetOutLength, 5u);
    EXPECT_EQ(std::memcmp(block->presetOut, "first", 5), 0);
    EXPECT_EQ(block->presetOut[5], 0xA5); // only the published bytes are written
    // A shorter publication leaves the tail of the previous one in place: "xy" over "first" gives
    // "xyrst". Readers must therefore go by presetOutLength, here 2.
    block->publishPreset("xy", 2);
    EXPECT_EQ(block->presetOutLength, 2u);
    EXPECT_EQ(std::memcmp(block->presetOut, "xyrst", 5), 0);
    for (std::uint8_t byte : block->reserved163516)
        EXPECT_EQ(byte, 0xA5);
}

TEST(ExchangeBlockHandle, OpenNeedsAnExistingMappingAndCreateReusesOne)
{
    const std::string name = fixtures::uniqueShmName("synth-handle");
    EXPECT_EQ(openExchangeBlock(name, Block::kSize), nullptr);

    auto created = createExchangeBlock(name, Block::kSize);
    ASSERT_NE(created, nullptr);
    ASSERT_NE(created->block(), nullptr);
    EXPECT_EQ(created->block()->renderedBlocks, 0u); // a new mapping is zero-filled
    created->block()->hostHeartbeat = 1234;

    // The first handle is still open, so the 1234 read back shows that both handles reach the same
    // memory and that creating again does not clear it.
    auto again = createExchangeBlock(name, Block::kSize);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->block()->hostHeartbeat, 1234u);
    auto opened = openExchangeBlock(name, Block::kSize);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->block()->hostHeartbeat, 1234u);

    // Closing also nulls the caller's handle, which is why a second close of the same variable
    // finds nothing to do.
    closeExchangeBlock(opened);
    EXPECT_EQ(opened, nullptr);
    EXPECT_EQ(exchangeBlockView(opened.get()), nullptr);
    closeExchangeBlock(opened); // no handle: nothing happens
}
