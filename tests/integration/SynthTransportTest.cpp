// The engine's transport in the real synthcell, block by block: what a VST3
// instrument finds in its process context and what a VST2 instrument's time
// requests are answered, seen through instruments of ours that report it
// (testplugins/vst3/Vst3ContextRecorder.cpp and vst2-transport-recorder, which
// asks once for every validity flag and once for the position and tempo
// only); an engine that does not announce the transport, and records that no
// transport can hold.
#include "PortableEnv.h"
#include "TestEnvironment.h"
#include "Vst2TestPlugin.h"

#include "engine/src/synth/SynthChannel.h"
#include "platform/Clock.h"
#include "synthcell/host/InstrumentExchangeBlock.h"
#include "synthcell/vst2/Vst2Interface.h"
#include "tidewell/SynthCellClient.h"

#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace tidewell;
using Steinberg::Vst::ProcessContext;

namespace {

using Block = InstrumentExchangeBlock;

constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 256;
constexpr double kNear = 1e-9;

// What every block with a transport carries, in either format.
constexpr std::uint32_t kVst3Valid = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid
    | ProcessContext::kProjectTimeMusicValid | ProcessContext::kBarPositionValid | ProcessContext::kContTimeValid;
constexpr std::uint32_t kVst2Valid
    = vst2::kVstPpqPosValid | vst2::kVstTempoValid | vst2::kVstBarsValid | vst2::kVstTimeSigValid;
constexpr std::uint32_t kVst2Narrow = vst2::kVstPpqPosValid | vst2::kVstTempoValid;

/// One block as the instrument saw it. VST3: `flags` is the context's state;
/// VST2: the flags answered to the request for every validity flag, and
/// `narrowFlags` and `narrowPosition` those of the one for the position and
/// tempo only, asked right after it.
struct Seen {
    int block = -1;
    double position = 0, quarters = 0, barStart = 0, tempo = 0, cycleStart = 0, cycleEnd = 0, rate = 0;
    double systemTime = 0;
    int numerator = 0, denominator = 0;
    unsigned flags = 0;
    unsigned narrowFlags = 0;
    double narrowPosition = 0;
    long long continuous = 0; ///< VST3 only
};

std::optional<Seen> vst3Line(const std::string& line)
{
    Seen seen;
    long long position = 0, systemTime = 0;
    int frames = 0;
    const int read = std::sscanf(line.c_str(),
        "context block=%d frames=%d state=0x%x rate=%lf pos=%lld ns=%lld cont=%lld ppq=%lf bar=%lf cycle=%lf-%lf "
        "tempo=%lf sig=%d/%d",
        &seen.block, &frames, &seen.flags, &seen.rate, &position, &systemTime, &seen.continuous, &seen.quarters,
        &seen.barStart, &seen.cycleStart, &seen.cycleEnd, &seen.tempo, &seen.numerator, &seen.denominator);
    if (read != 14 || frames != static_cast<int>(kBlock))
        return std::nullopt;
    seen.position = static_cast<double>(position);
    seen.systemTime = static_cast<double>(systemTime);
    return seen;
}

// One VST2 answer; `ask` is the request's mask.
std::optional<Seen> vst2Line(const std::string& line, unsigned& ask)
{
    Seen seen;
    const int read = std::sscanf(line.c_str(),
        "transport block=%d ask=0x%x pos=%lf rate=%lf ns=%lf ppq=%lf tempo=%lf bar=%lf cycle=%lf-%lf sig=%d/%d "
        "flags=0x%x",
        &seen.block, &ask, &seen.position, &seen.rate, &seen.systemTime, &seen.quarters, &seen.tempo, &seen.barStart,
        &seen.cycleStart, &seen.cycleEnd, &seen.numerator, &seen.denominator, &seen.flags);
    return read == 13 ? std::optional(seen) : std::nullopt;
}

/// The transport the tests start from: playing at 120 quarter notes per
/// minute in 4/4 at `position` samples (and the quarters they make).
Transport playingAt(std::int64_t position)
{
    Transport transport = transportAt(120.0);
    transport.position_samples = position;
    transport.position_quarters = static_cast<double>(position) / kRate * 2.0;
    transport.bar_start_quarters = 0.0;
    return transport;
}

const char* nameOf(PluginFormat format) { return format == PluginFormat::vst3 ? "VST3" : "VST2"; }

/// One synthcell with one of the reporting instruments, its streams and the
/// instrument's report in a temporary folder. The test holds one block at a
/// time: a transport given while it holds block N is the one of block N + 1.
class TransportRun {
public:
    TransportRun(PluginFormat pluginFormat, std::optional<Transport> transport)
        : format(pluginFormat)
        , left(kBlock)
        , right(kBlock)
    {
        settings.synthcellPath = TIDEWELL_SYNTHCELL_PATH;
        settings.pluginPath = format == PluginFormat::vst3
            ? std::string(TIDEWELL_VST3_TEST_PLUGIN_DIR) + "/vst3-context-recorder.vst3"
            : fixtures::Vst2TestPlugin::pathOf("vst2-transport-recorder");
        settings.format = format;
        settings.sampleRate = kRate;
        settings.blockSize = kBlock;
        settings.transport = transport;
        settings.shmName = fixtures::uniqueShmName("transport");
        settings.stdoutPath = dir.file("synthcell.out");
        settings.stderrPath = dir.file("synthcell.err");
        // Both instruments report into the file; the child inherits the names.
        fixtures::setEnv("TIDEWELL_VST2_TRACE", tracePath());
        fixtures::setEnv("TIDEWELL_VST3_CONTEXT_TRACE", tracePath());
    }

    /// Starts synthcell and holds its first block. The VST2 recorder is
    /// silent without a note, so it gets one: synthcell renders every block.
    bool start()
    {
        if (!client.start(settings) || !client.waitBlock(left.data(), right.data()))
            return false;
        const MidiEvent on = noteOn(0, 60, 100);
        return format == PluginFormat::vst3 || client.sendMidi(std::span(&on, 1));
    }

    /// Gives `transport` (when one) for the next block, hands the held block
    /// back and holds the next one.
    bool next(const Transport* transport = nullptr)
    {
        if (transport != nullptr && !client.setTransport(*transport))
            return false;
        client.releaseBlock();
        return client.waitBlock(left.data(), right.data());
    }

    bool next(int blocks)
    {
        for (int i = 0; i < blocks; ++i) {
            if (!next())
                return false;
        }
        return true;
    }

    /// Every block the instrument has rendered, in order.
    std::vector<Seen> seen() const
    {
        std::vector<Seen> blocks;
        for (const std::string& line : fixtures::linesOf(fixtures::readOutput(tracePath()))) {
            unsigned ask = 0;
            if (format == PluginFormat::vst3) {
                if (auto block = vst3Line(line))
                    blocks.push_back(*block);
            } else if (auto answer = vst2Line(line, ask)) {
                if (ask == 0xff00u) {
                    blocks.push_back(*answer);
                } else if (!blocks.empty() && blocks.back().block == answer->block) {
                    blocks.back().narrowFlags = answer->flags;
                    blocks.back().narrowPosition = answer->position;
                }
            }
        }
        return blocks;
    }

    /// Ends synthcell with QUIT, handing blocks back until it is gone.
    bool quit()
    {
        const std::uint32_t codes[] = { Block::kQuit };
        if (!client.sendCommands(codes))
            return false;
        client.releaseBlock();
        const bool ended = waitUntil([&] {
            if (client.readBlock(left.data(), right.data()))
                client.releaseBlock();
            return client.exitCode().has_value();
        });
        return ended && client.exitCode() == 0;
    }

    static bool waitUntil(const std::function<bool()>& condition)
    {
        for (int polls = 0; polls < 10000; ++polls) {
            if (condition())
                return true;
            platform::sleepMs(2);
        }
        return false;
    }

    Block& block() { return *channelOf(client).exchangeBlock(); }
    std::string out() const { return fixtures::readOutput(settings.stdoutPath); }
    std::string tracePath() const { return dir.file("plugin.trace"); }

    PluginFormat format;
    fixtures::TempDir dir;
    SynthCellClient::Settings settings;
    SynthCellClient client;
    std::vector<float> left;
    std::vector<float> right;
};

constexpr PluginFormat kFormats[] = { PluginFormat::vst3, PluginFormat::vst2 };

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

} // namespace

TEST(SynthTransport, ThePlugInsGetTheStateOfPlayAndTheValidityOfWhatTheTransportHolds)
{
    using namespace vst2;
    struct Case {
        const char* label;
        std::uint32_t flags;
        std::int64_t systemTimeNs;
        std::uint32_t vst3State;
        std::uint32_t vst2Flags; ///< block 0 also has kVstTransportChanged
        std::uint32_t vst2Narrow;
    };
    const Case cases[] = {
        { "playing", TW_TRANSPORT_PLAYING, 0, kVst3Valid | ProcessContext::kPlaying, kVst2Valid | kVstTransportPlaying,
            kVst2Narrow | kVstTransportPlaying },
        { "stopped", 0, 0, kVst3Valid, kVst2Valid, kVst2Narrow },
        { "recording", TW_TRANSPORT_PLAYING | TW_TRANSPORT_RECORDING, 0,
            kVst3Valid | ProcessContext::kPlaying | ProcessContext::kRecording,
            kVst2Valid | kVstTransportPlaying | kVstTransportRecording,
            kVst2Narrow | kVstTransportPlaying | kVstTransportRecording },
        { "the cycle on", TW_TRANSPORT_PLAYING | TW_TRANSPORT_CYCLE, 0,
            kVst3Valid | ProcessContext::kPlaying | ProcessContext::kCycleActive | ProcessContext::kCycleValid,
            kVst2Valid | kVstTransportPlaying | kVstTransportCycleActive | kVstCyclePosValid,
            kVst2Narrow | kVstTransportPlaying | kVstTransportCycleActive },
        { "a system time", TW_TRANSPORT_PLAYING, 987'654'321'000,
            kVst3Valid | ProcessContext::kPlaying | ProcessContext::kSystemTimeValid,
            kVst2Valid | kVstTransportPlaying | kVstNanosValid, kVst2Narrow | kVstTransportPlaying },
    };
    for (PluginFormat format : kFormats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(nameOf(format)) + ", " + c.label);
            Transport transport = transportAt(133.5, 7, 8);
            transport.position_samples = 480000;
            transport.position_quarters = 41.5;
            transport.bar_start_quarters = 38.5;
            transport.cycle_start_quarters = 35.0;
            transport.cycle_end_quarters = 49.0;
            transport.flags = c.flags;
            transport.system_time_ns = c.systemTimeNs;
            TransportRun run(format, transport);
            ASSERT_TRUE(run.start()) << run.client.errorText();
            ASSERT_TRUE(run.next()) << run.client.errorText();
            const std::vector<Seen> seen = run.seen();
            ASSERT_EQ(seen.size(), 2u);
            const Seen& first = seen[0];
            EXPECT_EQ(first.position, 480000.0);
            EXPECT_EQ(first.quarters, 41.5);
            EXPECT_EQ(first.barStart, 38.5);
            EXPECT_EQ(first.tempo, 133.5);
            EXPECT_EQ(first.numerator, 7);
            EXPECT_EQ(first.denominator, 8);
            EXPECT_EQ(first.rate, kRate);
            EXPECT_EQ(first.systemTime, static_cast<double>(c.systemTimeNs));
            const bool cycle = (c.flags & TW_TRANSPORT_CYCLE) != 0;
            EXPECT_EQ(first.cycleStart, cycle ? 35.0 : 0.0);
            EXPECT_EQ(first.cycleEnd, cycle ? 49.0 : 0.0);
            if (format == PluginFormat::vst3) {
                EXPECT_EQ(first.flags, c.vst3State);
                EXPECT_EQ(seen[1].flags, c.vst3State);
            } else {
                // The first transport is a change; the block after it plays on.
                EXPECT_EQ(first.flags, c.vst2Flags | kVstTransportChanged);
                EXPECT_EQ(first.narrowFlags, c.vst2Narrow | kVstTransportChanged);
                EXPECT_EQ(seen[1].flags, c.vst2Flags);
                EXPECT_EQ(seen[1].narrowFlags, c.vst2Narrow);
            }
        }
    }
}

// At 1406.25 quarter notes per minute a block of 256 frames at 48 kHz is an
// eighth of a quarter note: the bar of 3/4 that starts at quarter 3 is
// reached inside block 3.
TEST(SynthTransport, BlocksWithoutANewRecordMoveOnFromTheLastOneByABlock)
{
    constexpr int kBlocks = 8;
    constexpr std::int64_t kStartNs = 1'000'000'000'000;
    for (PluginFormat format : kFormats) {
        SCOPED_TRACE(nameOf(format));
        Transport transport = transportAt(1406.25, 3, 4);
        transport.position_samples = 10000;
        transport.position_quarters = 2.55;
        transport.system_time_ns = kStartNs;
        TransportRun run(format, transport);
        ASSERT_TRUE(run.start()) << run.client.errorText();
        ASSERT_TRUE(run.next(kBlocks - 1)) << run.client.errorText();
        const std::vector<Seen> seen = run.seen();
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(kBlocks));
        for (int k = 0; k < kBlocks; ++k) {
            SCOPED_TRACE("block " + std::to_string(k));
            const Seen& block = seen[k];
            EXPECT_EQ(block.position, 10000.0 + k * kBlock);
            EXPECT_NEAR(block.quarters, 2.55 + k * 0.125, kNear);
            EXPECT_EQ(block.barStart, block.quarters < 3.0 ? 0.0 : 3.0);
            EXPECT_EQ(block.tempo, 1406.25);
            EXPECT_EQ(block.numerator, 3);
            // 256 frames are 5333333.3 ns; each block adds the whole nanoseconds.
            EXPECT_EQ(block.systemTime, static_cast<double>(kStartNs + k * 5'333'333));
            if (format == PluginFormat::vst3) {
                EXPECT_EQ(block.continuous, static_cast<long long>(k) * kBlock);
            } else {
                EXPECT_EQ(block.narrowPosition, block.position) << "a request does not move the record on";
                EXPECT_EQ((block.flags & vst2::kVstTransportChanged) != 0, k == 0);
            }
        }
    }
}

TEST(SynthTransport, ARecordIsTheTransportOfItsBlockAsItIsAndTheBlocksAfterItMoveOnFromIt)
{
    struct Step {
        const char* label;
        std::optional<std::int64_t> position; ///< a record for the block; none: moved on
        double quarters;
        std::uint32_t flags;
        double seenPosition;
        double seenQuarters;
        bool changed; ///< VST2: play state or position jumped
    };
    constexpr double kQuarter = 256.0 / kRate * 2.0; // quarters in a block at 120
    // Quarters that are not the samples' at the tempo: the engine's own map.
    const Step steps[] = {
        { "the first block", std::nullopt, 0.0, TW_TRANSPORT_PLAYING, 0.0, 0.0, true },
        { "a record that plays on", 256, 100.0, TW_TRANSPORT_PLAYING, 256.0, 100.0, false },
        { "another one", 512, 101.0, TW_TRANSPORT_PLAYING, 512.0, 101.0, false },
        { "moved on from it", std::nullopt, 0.0, 0, 768.0, 101.0 + kQuarter, false },
        { "a jump back", 0, 0.0, TW_TRANSPORT_PLAYING, 0.0, 0.0, true },
        { "moved on from the jump", std::nullopt, 0.0, 0, 256.0, kQuarter, false },
        { "stopped", 512, 1.0, 0, 512.0, 1.0, true },
    };
    for (PluginFormat format : kFormats) {
        SCOPED_TRACE(nameOf(format));
        TransportRun run(format, playingAt(0));
        ASSERT_TRUE(run.start()) << run.client.errorText();
        for (std::size_t i = 1; i < std::size(steps); ++i) {
            Transport transport = playingAt(steps[i].position.value_or(0));
            transport.position_quarters = steps[i].quarters;
            transport.flags = steps[i].flags;
            ASSERT_TRUE(run.next(steps[i].position ? &transport : nullptr)) << run.client.errorText();
        }
        const std::vector<Seen> seen = run.seen();
        ASSERT_EQ(seen.size(), std::size(steps));
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            SCOPED_TRACE(steps[i].label);
            EXPECT_EQ(seen[i].position, steps[i].seenPosition);
            EXPECT_NEAR(seen[i].quarters, steps[i].seenQuarters, kNear);
            if (format == PluginFormat::vst2) {
                EXPECT_EQ((seen[i].flags & vst2::kVstTransportChanged) != 0, steps[i].changed);
            }
        }
    }
}

// As a MIDI file's tempo and time signature change gives it: from block 3 on
// a quarter note per second in 3/4, the position going on where it was.
TEST(SynthTransport, ATempoChangeBetweenBlocksMovesThePositionOnAtTheNewTempo)
{
    constexpr int kChange = 3;
    constexpr int kBlocks = 7;
    for (PluginFormat format : kFormats) {
        SCOPED_TRACE(nameOf(format));
        TransportRun run(format, playingAt(0));
        ASSERT_TRUE(run.start()) << run.client.errorText();
        ASSERT_TRUE(run.next(kChange - 1)) << run.client.errorText();
        Transport change = transportAt(60.0, 3, 4);
        change.position_samples = kChange * kBlock;
        change.position_quarters = kChange * kBlock / kRate * 2.0;
        ASSERT_TRUE(run.next(&change)) << run.client.errorText();
        ASSERT_TRUE(run.next(kBlocks - kChange - 1)) << run.client.errorText();
        const std::vector<Seen> seen = run.seen();
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(kBlocks));
        for (int k = 0; k < kBlocks; ++k) {
            SCOPED_TRACE("block " + std::to_string(k));
            const bool after = k >= kChange;
            EXPECT_EQ(seen[k].position, static_cast<double>(k * kBlock));
            EXPECT_EQ(seen[k].tempo, after ? 60.0 : 120.0);
            EXPECT_EQ(seen[k].numerator, after ? 3 : 4);
            const double quarters
                = after ? change.position_quarters + (k - kChange) * kBlock / kRate : k * kBlock / kRate * 2.0;
            EXPECT_NEAR(seen[k].quarters, quarters, kNear);
            if (format == PluginFormat::vst2) {
                EXPECT_EQ((seen[k].flags & vst2::kVstTransportChanged) != 0, k == 0) << "a tempo change is no jump";
            }
        }
    }
}

// No announcement: the transport words are never read, whatever they hold,
// and the instruments get what they always got: VST3 the fixed context at 120
// in 4/4 that counts the frames rendered including its block's, VST2 the
// record that moves on by a block at every request.
TEST(SynthTransport, AnEngineThatDoesNotAnnounceItGetsTodaysTime)
{
    constexpr int kBlocks = 4;
    for (PluginFormat format : kFormats) {
        SCOPED_TRACE(nameOf(format));
        TransportRun run(format, std::nullopt);
        ASSERT_TRUE(run.start()) << run.client.errorText();
        Block& block = run.block();
        ASSERT_EQ(Block::loadAcquire(block.transportAnnounce), 0u);
        block.transport = TransportRecord { 77.0, 3.0, 0.0, 0.0, 0.0, 1234, 0, 4, 4, 1, 0 };
        Block::storeRelease(block.transportPending, 1);
        ASSERT_TRUE(run.next(kBlocks - 1)) << run.client.errorText();
        EXPECT_EQ(Block::loadAcquire(block.transportPending), 1u) << "the words of the transport were read";
        const std::vector<Seen> seen = run.seen();
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(kBlocks));
        for (int k = 0; k < kBlocks; ++k) {
            SCOPED_TRACE("block " + std::to_string(k));
            const Seen& time = seen[k];
            EXPECT_EQ(time.tempo, 120.0);
            EXPECT_EQ(time.rate, kRate);
            EXPECT_EQ(time.barStart, 0.0);
            EXPECT_EQ(time.cycleStart, 0.0);
            EXPECT_EQ(time.cycleEnd, 0.0);
            if (format == PluginFormat::vst3) {
                EXPECT_EQ(time.flags,
                    static_cast<std::uint32_t>(ProcessContext::kPlaying | ProcessContext::kProjectTimeMusicValid
                        | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid));
                EXPECT_EQ(time.position, static_cast<double>((k + 1) * kBlock));
                EXPECT_DOUBLE_EQ(time.quarters, time.position / kRate * 2.0);
                EXPECT_EQ(time.numerator, 4);
                EXPECT_EQ(time.denominator, 4);
                EXPECT_EQ(time.systemTime, 0.0);
                EXPECT_EQ(time.continuous, 0);
            } else {
                // Both requests: changed and recording, no validity flag, and
                // the second one a block further on.
                EXPECT_EQ(time.flags, 9u);
                EXPECT_EQ(time.narrowFlags, 9u);
                EXPECT_EQ(time.narrowPosition, time.position + kBlock);
                if (k > 0) {
                    EXPECT_EQ(time.position, seen[k - 1].narrowPosition + kBlock);
                }
                EXPECT_DOUBLE_EQ(time.quarters, time.position * 120.0 / 60.0 / kRate);
                EXPECT_DOUBLE_EQ(time.systemTime, time.position / kRate * 1e9);
                EXPECT_EQ(time.numerator, 0);
                EXPECT_EQ(time.denominator, 0);
            }
        }
    }
}

// The engine's own words written by hand, as a faulty engine would: a
// record that no transport can hold is taken off the block, counted and
// logged once, and its block gets the transport before it moved on; with no
// valid one before it, none (the fixed VST3 context).
TEST(SynthTransport, ARecordNoTransportCanHoldIsRefusedLoggedOnceAndTheBlocksMoveOn)
{
    const std::string line = "[synthcell] transport record refused (a field no transport can hold) - the blocks keep "
                             "the transport they had, moved on ch=0\n";
    auto writeByHand = [](TransportRun& run, TransportRecord record) {
        Block& block = run.block();
        ASSERT_TRUE(TransportRun::waitUntil([&] { return Block::loadAcquire(block.transportPending) == 0; }));
        block.transport = record;
        Block::storeRelease(block.transportPending, 1);
    };
    TransportRecord noTempo { 0.0, 1.0, 0.0, 0.0, 0.0, 100, 0, 4, 4, 1, 0 };
    TransportRecord thirds { 120.0, 1.0, 0.0, 0.0, 0.0, 100, 0, 4, 3, 1, 0 };

    TransportRun run(PluginFormat::vst3, playingAt(0));
    ASSERT_TRUE(run.start()) << run.client.errorText();
    ASSERT_TRUE(run.next()) << run.client.errorText();
    writeByHand(run, noTempo);
    ASSERT_TRUE(run.next()) << run.client.errorText();
    writeByHand(run, thirds);
    ASSERT_TRUE(run.next()) << run.client.errorText();
    const Transport valid = playingAt(5000);
    ASSERT_TRUE(run.next(&valid)) << run.client.errorText();
    ASSERT_TRUE(run.next()) << run.client.errorText();
    std::vector<Seen> seen = run.seen();
    ASSERT_EQ(seen.size(), 6u);
    const double positions[] = { 0, 256, 512, 768, 5000, 5256 };
    for (std::size_t k = 0; k < std::size(positions); ++k) {
        SCOPED_TRACE("block " + std::to_string(k));
        EXPECT_EQ(seen[k].position, positions[k]);
        EXPECT_EQ(seen[k].tempo, 120.0);
        EXPECT_EQ(seen[k].flags, kVst3Valid | ProcessContext::kPlaying);
    }
    ASSERT_TRUE(run.quit()) << run.out();
    EXPECT_EQ(count(run.out(), line), 1u) << run.out();
    EXPECT_EQ(count(run.out(), "[synthcell] transport records refused: 2 ch=0\n"), 1u) << run.out();

    // An engine whose first record is refused: the block gets no transport.
    TransportRun first(PluginFormat::vst3, std::nullopt);
    ASSERT_TRUE(first.start()) << first.client.errorText();
    Block::storeRelease(first.block().transportAnnounce, Block::kTransportMagic);
    writeByHand(first, noTempo);
    ASSERT_TRUE(first.next()) << first.client.errorText();
    ASSERT_TRUE(first.next()) << first.client.errorText();
    EXPECT_EQ(Block::loadAcquire(first.block().transportPending), 0u) << "the record was not taken off the block";
    seen = first.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].position, 512.0) << "not the fixed context's count";
    EXPECT_EQ(seen[1].flags & ProcessContext::kBarPositionValid, 0u);
    EXPECT_EQ(seen[2].position, 768.0);
    EXPECT_EQ(count(first.out(), line), 1u) << first.out();
}
