// The transport record both programs take from the engine: what is refused,
// and how a record moves on for the blocks the engine gives none for.
#include "common/TransportRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Gives a record that passes the check, with all other fields zero, so a test changes just the
// fields it is about.
TransportRecord playing(double tempo = 120.0, int numerator = 4, int denominator = 4)
{
    TransportRecord record {};
    record.tempo = tempo;
    record.numerator = numerator;
    record.denominator = denominator;
    record.flags = TransportRecord::kPlaying;
    return record;
}

TEST(TransportRecord, RefusesWhatNoTransportHolds)
{
    struct Case {
        const char* what;
        void (*spoil)(TransportRecord&);
    };
    const Case cases[] = {
        { "tempo 0", [](TransportRecord& r) { r.tempo = 0.0; } },
        { "negative tempo", [](TransportRecord& r) { r.tempo = -120.0; } },
        { "tempo NaN", [](TransportRecord& r) { r.tempo = std::numeric_limits<double>::quiet_NaN(); } },
        { "tempo 20000", [](TransportRecord& r) { r.tempo = 20000.0; } },
        { "numerator 0", [](TransportRecord& r) { r.numerator = 0; } },
        { "numerator 65", [](TransportRecord& r) { r.numerator = 65; } },
        { "denominator 3", [](TransportRecord& r) { r.denominator = 3; } },
        { "denominator 128", [](TransportRecord& r) { r.denominator = 128; } },
        { "position infinite", [](TransportRecord& r) { r.positionQuarters = INFINITY; } },
        { "bar start 1e13", [](TransportRecord& r) { r.barStartQuarters = 1e13; } },
        { "sample position past 2^52", [](TransportRecord& r) { r.positionSamples = std::int64_t { 1 } << 53; } },
        { "negative system time", [](TransportRecord& r) { r.systemTimeNs = -1; } },
        { "unknown flag", [](TransportRecord& r) { r.flags |= 8; } },
        { "cycle that ends at its start",
            [](TransportRecord& r) {
                // The flag is needed for the bounds to count, since without it they are not looked
                // at. Equal bounds are refused, so a cycle needs a length above zero.
                r.flags |= TransportRecord::kCycle;
                r.cycleStartQuarters = r.cycleEndQuarters = 4.0;
            } },
    };
    // The unspoiled record must pass, or the refusals below would say nothing about the spoiled
    // field.
    ASSERT_TRUE(playing().checked().has_value());
    for (const Case& c : cases) {
        TransportRecord record = playing();
        c.spoil(record);
        EXPECT_FALSE(record.checked().has_value()) << c.what;
    }
}

TEST(TransportRecord, ClearsWhatItDoesNotUse)
{
    TransportRecord record = playing();
    record.cycleStartQuarters = 2.0;
    record.cycleEndQuarters = 1.0; // no cycle: not looked at
    record.reserved = 7;
    // Unused fields come back as zero instead of causing a refusal.
    const auto checked = record.checked();
    ASSERT_TRUE(checked.has_value());
    EXPECT_EQ(checked->cycleStartQuarters, 0.0);
    EXPECT_EQ(checked->cycleEndQuarters, 0.0);
    EXPECT_EQ(checked->reserved, 0u);
}

TEST(TransportRecord, MovesOnAtItsTempoAndItsBarsByWholeBars)
{
    // 3/4 at 90 BPM and 48 kHz: a quarter note is 32000 frames, a bar 96000.
    TransportRecord record = playing(90.0, 3, 4);
    record.positionQuarters = 2.5;
    record.positionSamples = 80000;
    record.systemTimeNs = 1'000'000;
    // 16000 frames are half a quarter note, so 2.5 becomes 3.0. That is exactly one bar of 3/4,
    // and a position on the bar line already belongs to the new bar.
    TransportRecord moved = record.advanced(16000, 48000.0);
    EXPECT_DOUBLE_EQ(moved.positionQuarters, 3.0);
    EXPECT_EQ(moved.barStartQuarters, 3.0); // the second bar has begun
    EXPECT_EQ(moved.positionSamples, 96000);
    // 16000 / 48000 s is 333333333.33 ns; the fraction is dropped.
    EXPECT_EQ(moved.systemTimeNs, 1'000'000 + 333'333'333);
    // Bars of three quarters start at 0, 3, 6 and 9, so one call can carry the bar start over more
    // than one bar line, here from 3 to 9.
    moved = moved.advanced(32000 * 7, 48000.0); // 7 quarters on: into the fourth bar
    EXPECT_DOUBLE_EQ(moved.positionQuarters, 10.0);
    EXPECT_EQ(moved.barStartQuarters, 9.0);
    EXPECT_EQ(moved.tempo, 90.0);
    EXPECT_EQ(moved.flags, TransportRecord::kPlaying);

    TransportRecord timeless = playing();
    EXPECT_EQ(timeless.advanced(256, 48000.0).systemTimeNs, 0); // none stays none

    // The earlier advances left record as it was, so this copy starts again from 2.5 quarters.
    // Without kPlaying the position stands still.
    TransportRecord stopped = record;
    stopped.flags = 0;
    const TransportRecord still = stopped.advanced(16000, 48000.0);
    EXPECT_EQ(still.positionSamples, 80000);
    EXPECT_EQ(still.positionQuarters, 2.5);
    EXPECT_EQ(still.systemTimeNs, 1'000'000 + 333'333'333); // the clock goes on
}

} // namespace
