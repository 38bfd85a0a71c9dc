// A VST2 instrument given the block's transport: what audioMasterGetTime
// answers the plug-in (the validity flags it asked for, the state of play, a
// record that stays put within the block) and that an instrument without one
// still gets the record that advances per request.

#include "Vst2TestPlugin.h"

#include "common/TransportRecord.h"
#include "synthcell/vst2/SharedTimeInfo.h"
#include "synthcell/vst2/Vst2HostCallback.h"
#include "synthcell/vst2/Vst2Instrument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using fixtures::Vst2TestPlugin;

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 256;
// Bits 8 to 15, used in two ways: as a request for every validity flag, and as the mask that takes
// the transport state bits out of an answer before it is compared.
constexpr std::int32_t kEveryValidity = 0xff00;
// Masking with all four state bits makes a comparison fail on a bit that is set by mistake as well
// as on one that is missing.
constexpr std::int32_t kStateFlags = vst2::kVstTransportChanged | vst2::kVstTransportPlaying
    | vst2::kVstTransportCycleActive | vst2::kVstTransportRecording;

// The quarter positions are fixed and do not follow the sample position. They fit the time
// signature: a 5/4 bar lasts 5 quarters, so 17.5 lies in the bar that starts at 15. System time
// and cycle are left to the tests that need them.
TransportRecord playingAt(std::int64_t position)
{
    TransportRecord transport {};
    transport.tempo = 90.0;
    transport.positionSamples = position;
    transport.positionQuarters = 17.5;
    transport.barStartQuarters = 15.0;
    transport.numerator = 5;
    transport.denominator = 4;
    transport.flags = TransportRecord::kPlaying;
    return transport;
}

// The recorder, loaded and started, rendering blocks on this thread.
class Vst2BlockTime : public testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so no test asks an instrument that
    // failed to load or to be set up.
    void SetUp() override
    {
        ASSERT_TRUE(plugin.available());
        ASSERT_TRUE(instrument->loadPlugin(plugin.path(), kRate));
        ASSERT_TRUE(instrument->setup(kRate, kBlock));
    }

    // Calls the host callback directly on the calling thread, with the wanted flags in the value
    // argument. The callback returns an address as an integer; the result refers to the host's own
    // record, not to a copy, which lets a test compare addresses between requests.
    const vst2::VstTimeInfo& ask(std::int32_t wanted)
    {
        return *reinterpret_cast<const vst2::VstTimeInfo*>(
            audioMasterCallback(instrument->effect(), vst2::audioMasterGetTime, 0, wanted, nullptr, 0.0f));
    }

    // The transport has to be set before process so that it counts for this block; null renders a
    // block without one.
    void render(const TransportRecord* transport)
    {
        instrument->setTransport(transport);
        instrument->process(left.data(), right.data(), kBlock);
    }

    // Declared before the instrument, so it is destroyed after it and the plug-in fixture outlives
    // the instrument that loaded from it.
    Vst2TestPlugin plugin { "vst2-recorder" };
    std::unique_ptr<Vst2Instrument> instrument = std::make_unique<Vst2Instrument>();
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);
};

} // namespace

TEST_F(Vst2BlockTime, GivesTheValidityFlagsAskedForThatTheRecordHolds)
{
    using namespace vst2;
    // The flags expected whenever they are asked for, whatever the play state. Nanoseconds and the
    // cycle depend on the record and are added per case.
    constexpr std::int32_t kAlways = kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;
    struct Case {
        const char* label;
        std::uint32_t flags;
        // 0 stands for a record without a system time: asking for everything gives the nanoseconds
        // flag with 5 here and not with 0.
        std::int64_t systemTimeNs;
        std::int32_t wanted;
        std::int32_t validity;
    };
    // The expected value is the overlap of what is asked and what the record holds. In the last
    // row -1 asks for every bit, but with no system time and no cycle only the four flags of
    // kAlways come back.
    const Case cases[] = {
        { "nothing asked", TransportRecord::kPlaying, 5, 0, 0 },
        { "everything asked: no SMPTE, no clock", TransportRecord::kPlaying, 5, kEveryValidity,
            kAlways | kVstNanosValid },
        { "position and tempo", TransportRecord::kPlaying, 5, kVstPpqPosValid | kVstTempoValid,
            kVstPpqPosValid | kVstTempoValid },
        { "bars and time signature", 0, 0, kVstBarsValid | kVstTimeSigValid, kVstBarsValid | kVstTimeSigValid },
        { "no system time: no nanoseconds", TransportRecord::kPlaying, 0, kEveryValidity, kAlways },
        { "the cycle while it is on", TransportRecord::kCycle, 0, kVstCyclePosValid, kVstCyclePosValid },
        { "no cycle while it is off", TransportRecord::kPlaying, 0, kVstCyclePosValid, 0 },
        { "SMPTE and clock alone", TransportRecord::kPlaying, 5, kVstSmpteValid | kVstClockValid, 0 },
        { "every bit of the value set", TransportRecord::kPlaying, 0, -1, kAlways },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TransportRecord transport = playingAt(0);
        transport.flags = c.flags;
        transport.systemTimeNs = c.systemTimeNs;
        transport.cycleStartQuarters = (c.flags & TransportRecord::kCycle) ? 4.0 : 0.0;
        transport.cycleEndQuarters = (c.flags & TransportRecord::kCycle) ? 8.0 : 0.0;
        render(&transport);
        // The mask is needed because state bits such as playing are answered even when nothing is
        // asked.
        EXPECT_EQ(ask(c.wanted).flags & kEveryValidity, c.validity);
    }
}

TEST_F(Vst2BlockTime, TheRecordHoldsTheBlocksTransportForEveryRequestOfTheBlock)
{
    TransportRecord transport = playingAt(96000);
    // Large, but well below 2^53, so the double in the answer holds it exactly and can be compared
    // with EXPECT_EQ.
    transport.systemTimeNs = 7'000'000'123;
    transport.flags = TransportRecord::kPlaying | TransportRecord::kRecording | TransportRecord::kCycle;
    transport.cycleStartQuarters = 16.0;
    transport.cycleEndQuarters = 20.0;
    const double sharedBefore = sharedTimeInfo().position();
    render(&transport);
    // One request would not tell the two kinds of record apart. A record that advances by a block
    // per request would give 96000 first and 96256 next.
    for (int request = 0; request < 3; ++request) {
        SCOPED_TRACE(request);
        const vst2::VstTimeInfo& time = ask(kEveryValidity);
        EXPECT_EQ(time.samplePos, 96000.0);
        EXPECT_EQ(time.sampleRate, kRate);
        EXPECT_EQ(time.nanoSeconds, 7'000'000'123.0);
        EXPECT_EQ(time.ppqPos, 17.5);
        EXPECT_EQ(time.tempo, 90.0);
        EXPECT_EQ(time.barStartPos, 15.0);
        EXPECT_EQ(time.cycleStartPos, 16.0);
        EXPECT_EQ(time.cycleEndPos, 20.0);
        EXPECT_EQ(time.timeSigNumerator, 5);
        EXPECT_EQ(time.timeSigDenominator, 4);
        EXPECT_EQ(time.smpteOffset, 0);
        EXPECT_EQ(time.samplesToNextClock, 0);
        // Changed is expected in all three answers: it belongs to the block and is not used up by
        // the first request.
        EXPECT_EQ(time.flags & kStateFlags,
            vst2::kVstTransportChanged | vst2::kVstTransportPlaying | vst2::kVstTransportRecording
                | vst2::kVstTransportCycleActive);
    }
    EXPECT_EQ(sharedTimeInfo().position(), sharedBefore) << "the record that advances per request was not used";

    // Without a transport (an engine that gives none) the requests are
    // answered from that record again.
    render(nullptr);
    const vst2::VstTimeInfo& today = ask(kEveryValidity);
    // Compared without a mask: this record reports neither playing nor any validity flag, although
    // every one was asked for.
    EXPECT_EQ(today.flags, vst2::kVstTransportChanged | vst2::kVstTransportRecording);
    EXPECT_EQ(today.tempo, 120.0);
    // The request moved the shared record on by one block after filling in the answer. Comparing
    // with the answer's own position avoids assuming where the record stood before.
    EXPECT_EQ(sharedTimeInfo().position(), today.samplePos + kBlock);
}

TEST_F(Vst2BlockTime, ChangedMarksAJumpOrAChangeOfThePlayStateOnly)
{
    struct Step {
        const char* label;
        std::int64_t position;
        std::uint32_t flags;
        bool changed;
    };
    // One instrument runs all the steps, so each is judged against the step before it and their
    // order matters. Playing from 1000 the next block is due at 1256, and any other position is a
    // jump. "stopped" is at 256 after playing at 0, just where it was due, so only the play state
    // can mark it. While stopped, standing still is no change but moving back is.
    const Step steps[] = {
        { "the first block", 1000, TransportRecord::kPlaying, true },
        { "played on", 1000 + kBlock, TransportRecord::kPlaying, false },
        { "played on, recording", 1000 + 2 * kBlock, TransportRecord::kPlaying | TransportRecord::kRecording, false },
        { "jumped back", 0, TransportRecord::kPlaying, true },
        { "stopped", kBlock, 0, true },
        { "stopped, moved on", 2 * kBlock, 0, false },
        { "stopped where it was", 2 * kBlock, 0, false },
        { "stopped, moved back", kBlock, 0, true },
        { "started", 2 * kBlock, TransportRecord::kPlaying, true },
        { "playing where it was", 2 * kBlock, TransportRecord::kPlaying, true },
        { "jumped ahead", 100 * kBlock, TransportRecord::kPlaying, true },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        TransportRecord transport = playingAt(step.position);
        transport.flags = step.flags;
        render(&transport);
        EXPECT_EQ((ask(0).flags & vst2::kVstTransportChanged) != 0, step.changed);
    }
    // After blocks without a transport the next one is a change again.
    render(nullptr);
    // Follows on exactly from the last step at 100 blocks and is playing as well, so only the gap
    // without a transport can cause the change.
    TransportRecord transport = playingAt(101 * kBlock);
    render(&transport);
    EXPECT_NE(ask(0).flags & vst2::kVstTransportChanged, 0);
}

// Records published block after block while two other threads ask: each
// answer is one whole record (its fields agree) with the asking thread's
// validity flags, and a thread's answer is not rewritten by another's request.
TEST_F(Vst2BlockTime, EachThreadReadsWholeRecordsOfItsOwn)
{
    constexpr int kBlocks = 20000;
    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 };
    std::atomic<int> wrongFlags { 0 };
    auto reader = [&](std::int32_t wanted) {
        // The address of this thread's first answer; later answers must come back in the same
        // place.
        const vst2::VstTimeInfo* first = nullptr;
        // Relaxed is enough, since the flag only ends the loop. The joins below make the counts
        // visible before they are read.
        while (!done.load(std::memory_order_relaxed)) {
            const vst2::VstTimeInfo& time = ask(wanted);
            if (first == nullptr)
                first = &time;
            // The writer ties these fields to the block number, so a mix of two records shows up:
            // with a sample position of 41 the tempo must be 42. Such small whole numbers are
            // exact in a double.
            if (time.ppqPos != time.samplePos || time.barStartPos != time.samplePos
                || time.tempo != 1.0 + time.samplePos)
                ++torn;
            // The two threads ask for different flags, so an answer carrying the other thread's
            // flag counts as wrong.
            if ((time.flags & kEveryValidity) != (wanted & (vst2::kVstPpqPosValid | vst2::kVstTempoValid))
                || &time != first)
                ++wrongFlags;
        }
    };
    // The fixed values of playingAt would break the tie between the fields, so a record that
    // agrees is published before the readers start.
    TransportRecord transport = playingAt(0);
    transport.positionQuarters = 0.0;
    transport.barStartQuarters = 0.0;
    transport.tempo = 1.0;
    render(&transport);
    std::thread ppq(reader, vst2::kVstPpqPosValid);
    std::thread tempo(reader, vst2::kVstTempoValid);
    for (int block = 0; block < kBlocks; ++block) {
        transport.positionSamples = block;
        transport.positionQuarters = block;
        transport.barStartQuarters = block;
        transport.tempo = 1.0 + block;
        // Publishes without rendering, which makes the records change as fast as possible under
        // the readers.
        instrument->setTransport(&transport);
    }
    done = true;
    ppq.join();
    tempo.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(wrongFlags.load(), 0);
}
