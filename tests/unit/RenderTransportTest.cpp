// The transport the render tools give the client with each block: a constant
// tempo from the command line, and a MIDI file's tempo map and time
// signatures, block by block.
#include "TestEnvironment.h"
#include "tools/common/TransportOptions.h"
#include "tools/synthrender/MidiTimeline.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kTicksPerQuarter = 480;

struct Expected {
    std::int64_t block;
    double tempo;
    int numerator;
    int denominator;
    double quarters;
    double barStart;
};

void expectTransport(const tidewell::Transport& transport, const Expected& expected, std::int64_t frame)
{
    EXPECT_EQ(transport.position_samples, frame);
    EXPECT_DOUBLE_EQ(transport.tempo, expected.tempo);
    EXPECT_EQ(transport.time_signature_numerator, expected.numerator);
    EXPECT_EQ(transport.time_signature_denominator, expected.denominator);
    EXPECT_NEAR(transport.position_quarters, expected.quarters, 1e-9);
    EXPECT_NEAR(transport.bar_start_quarters, expected.barStart, 1e-9);
    EXPECT_EQ(transport.flags, TW_TRANSPORT_PLAYING);
}

/// A type-1 file of 480 ticks per quarter note: a tempo track of `meta` and
/// one note from the start to quarter note `endQuarters`.
std::string writeMidi(const fixtures::TempDir& dir, const std::string& name,
    const std::vector<std::pair<double, juce::MidiMessage>>& meta, double endQuarters)
{
    juce::MidiMessageSequence tempo;
    for (const auto& [quarters, message] : meta)
        tempo.addEvent(message, quarters * kTicksPerQuarter);
    juce::MidiMessageSequence notes;
    notes.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8 { 100 }), 0);
    notes.addEvent(juce::MidiMessage::noteOff(1, 60), endQuarters * kTicksPerQuarter);
    juce::MidiFile file;
    file.setTicksPerQuarterNote(kTicksPerQuarter);
    file.addTrack(tempo);
    file.addTrack(notes);
    const std::string path = dir.file(name);
    juce::FileOutputStream stream { juce::File(path) };
    EXPECT_TRUE(stream.openedOk() && file.writeTo(stream, 1));
    return path;
}

/// 120 per minute in 3/4, 60 from quarter note 4 (2 s, block 375), 6/8 from
/// quarter note 6 (4 s, block 750); the note ends at quarter note 8 (6 s).
std::string writeChangingMap(const fixtures::TempDir& dir)
{
    return writeMidi(dir, "changes.mid",
        { { 0.0, juce::MidiMessage::tempoMetaEvent(500000) }, { 0.0, juce::MidiMessage::timeSignatureMetaEvent(3, 4) },
            { 4.0, juce::MidiMessage::tempoMetaEvent(1000000) },
            { 6.0, juce::MidiMessage::timeSignatureMetaEvent(6, 8) } },
        8.0);
}

TEST(RenderTransport, AConstantTempoGivesThePositionAndBarOfAnyFrame)
{
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::int64_t frame;
        Expected expected;
    };
    const Case cases[] = {
        { "the default at the start", {}, 0, { 0, 120, 4, 4, 0.0, 0.0 } },
        { "the default, in the second bar", {}, 120000, { 0, 120, 4, 4, 5.0, 4.0 } },
        { "7/8 at 90", { "--tempo", "90", "--time-signature", "7/8" }, 4 * 48000, { 0, 90, 7, 8, 6.0, 3.5 } },
        { "a count-in", { "--tempo", "60" }, -48000, { 0, 60, 4, 4, -1.0, -4.0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TransportOptions options;
        std::string problem;
        for (std::size_t i = 0; i + 1 < c.options.size(); i += 2)
            ASSERT_TRUE(options.take(c.options[i], c.options[i + 1], problem) && problem.empty()) << problem;
        expectTransport(options.at(c.frame, kRate), c.expected, c.frame);
    }
}

TEST(RenderTransport, EachBlockOfAMidiFileGetsTheTempoAndTimeSignatureInEffectAtItsStart)
{
    fixtures::TempDir dir;
    const std::string path = writeChangingMap(dir);
    MidiTimeline timeline;
    std::string error;
    ASSERT_TRUE(timeline.load(path, kRate, kBlock, {}, error)) << error;
    EXPECT_EQ(timeline.tempoMap().tempoChanges(), 1u);
    EXPECT_EQ(timeline.tempoMap().signatureChanges(), 1u);
    EXPECT_EQ(timeline.blockCount(), 6 * 48000 / kBlock + 1);
    const Expected expected[] = {
        { 0, 120, 3, 4, 0.0, 0.0 }, { 300, 120, 3, 4, 3.2, 3.0 }, // 1.6 s
        { 374, 120, 3, 4, 374 * 256 / 24000.0, 3.0 },
        { 375, 60, 3, 4, 4.0, 3.0 }, // the change at the block's first frame holds there
        { 500, 60, 3, 4, 4.0 + 128000 / 48000.0 - 2.0, 3.0 },
        { 750, 60, 6, 8, 6.0, 6.0 }, // the new time signature starts a bar
        { 1000, 60, 6, 8, 6.0 + 256000 / 48000.0 - 4.0, 6.0 },
        { 2000, 60, 6, 8, 6.0 + 512000 / 48000.0 - 4.0, 12.0 }, // the tail goes on at the last tempo
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.block);
        expectTransport(timeline.transportOfBlock(e.block), e, e.block * kBlock);
    }
}

// A tempo from the command line replaces the file's map, and the notes move
// with it; a time signature replaces the file's signatures and leaves its
// tempo map.
TEST(RenderTransport, TheCommandLineReplacesTheFilesTempoMapOrTimeSignatures)
{
    fixtures::TempDir dir;
    const std::string path = writeChangingMap(dir);
    struct Case {
        const char* option;
        const char* value;
        std::int64_t blocks; ///< the last event's block and one
        Expected expected;
    };
    const Case cases[] = {
        // 8 quarter notes at 90 per minute: 5.33 s, frame 256000.
        { "--tempo", "90", 1001, { 750, 90, 6, 8, 4.0 * 1.5, 6.0 } }, // the time signatures move with it
        { "--time-signature", "5/4", 6 * 48000 / kBlock + 1, { 750, 60, 5, 4, 6.0, 5.0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        TransportOptions replaced;
        std::string problem;
        ASSERT_TRUE(replaced.take(c.option, c.value, problem));
        MidiTimeline timeline;
        ASSERT_TRUE(timeline.load(path, kRate, kBlock, replaced, problem)) << problem;
        EXPECT_EQ(timeline.blockCount(), c.blocks);
        EXPECT_EQ(timeline.tempoMap().tempoChanges() + timeline.tempoMap().signatureChanges(), 1u);
        expectTransport(timeline.transportOfBlock(c.expected.block), c.expected, c.expected.block * kBlock);
    }
}

// A file timed in SMPTE frames keeps its events' times; the tempo, 120 per
// minute or the one given, only tells the quarter notes.
TEST(RenderTransport, AFileTimedInFramesCountsQuarterNotesAtTheTempoGiven)
{
    fixtures::TempDir dir;
    juce::MidiMessageSequence notes;
    notes.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8 { 100 }), 0);
    notes.addEvent(juce::MidiMessage::noteOff(1, 60), 2000); // 2 s at 25 frames of 40 ticks
    juce::MidiFile file;
    file.setSmpteTimeFormat(25, 40);
    file.addTrack(notes);
    const std::string path = dir.file("smpte.mid");
    {
        juce::FileOutputStream stream { juce::File(path) };
        ASSERT_TRUE(stream.openedOk() && file.writeTo(stream, 1));
    }
    for (const auto& [tempo, quarters] : { std::pair { "120", 4.0 }, std::pair { "60", 2.0 } }) {
        SCOPED_TRACE(tempo);
        TransportOptions replaced;
        std::string problem;
        ASSERT_TRUE(replaced.take("--tempo", tempo, problem));
        MidiTimeline timeline;
        ASSERT_TRUE(timeline.load(path, kRate, kBlock, replaced, problem)) << problem;
        EXPECT_EQ(timeline.blockCount(), 376);
        const tidewell::Transport transport = timeline.transportOfBlock(375);
        EXPECT_DOUBLE_EQ(transport.tempo, std::stod(tempo));
        EXPECT_NEAR(transport.position_quarters, quarters, 1e-9);
    }
}

// What a transport cannot hold: a tempo above 10000 is told as 10000, and a
// time signature over 128 or of 0 beats is left out and counted.
TEST(RenderTransport, WhatATransportCannotHoldIsCappedOrLeftOut)
{
    fixtures::TempDir dir;
    const juce::uint8 noBeats[] = { 0xff, 0x58, 0x04, 0, 2, 24, 8 };
    // 10000 quarter notes at 1 µs each: 10 ms, frame 480 in block 1.
    const std::string path = writeMidi(dir, "odd.mid",
        { { 0.0, juce::MidiMessage::tempoMetaEvent(1) }, { 0.0, juce::MidiMessage::timeSignatureMetaEvent(2, 4) },
            { 1.0, juce::MidiMessage::timeSignatureMetaEvent(3, 128) },
            { 2.0, juce::MidiMessage(noBeats, sizeof noBeats) },
            { 10000.0, juce::MidiMessage::tempoMetaEvent(500000) } },
        10004.0);
    MidiTimeline timeline;
    std::string error;
    ASSERT_TRUE(timeline.load(path, kRate, kBlock, {}, error)) << error;
    EXPECT_EQ(timeline.tempoMap().temposCapped(), 1u);
    EXPECT_EQ(timeline.tempoMap().signaturesLeftOut(), 2u);
    EXPECT_EQ(timeline.tempoMap().signatureChanges(), 0u);
    EXPECT_EQ(timeline.tempoMap().firstTempo(), 10000.0);
    expectTransport(timeline.transportOfBlock(1), { 1, 10000, 2, 4, 256 / 48000.0 * 1e6, 5332.0 }, 256);
    expectTransport(timeline.transportOfBlock(2), { 2, 120, 2, 4, 10000.0 + 32 / 24000.0, 10000.0 }, 512);
}

} // namespace
