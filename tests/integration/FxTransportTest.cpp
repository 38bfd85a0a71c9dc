// The engine's transport through the real rackrunner to a VST3 effect that
// writes the process context of each block into its output
// (testplugins/vst3/ContextInAudio.h): the play head moves block by block,
// an engine that gives no transport gets no play head, and records that no
// transport can hold are refused.
#include "BridgeRun.h"

#include "tidewell/FxBlockPump.h"

#include "common/TransportRecord.h"
#include "rackrunner/exchange/FxExchangeBlock.h"
#include "rackrunner/exchange/FxProtocol.h"
#include "rackrunner/exchange/FxTransportBlock.h"
#include "testplugins/vst3/ContextInAudio.h"

#include "platform/SharedMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace tidewell;

using fixtures::BridgeRun;
using testplugins::ContextInAudio;

namespace {

constexpr int kBlock = 64;
constexpr double kRate = 48000.0;

// The VST 3 process context's state bits.
constexpr std::int64_t kPlaying = 1 << 1;
constexpr std::int64_t kCycleActive = 1 << 2;
constexpr std::int64_t kRecording = 1 << 3;
constexpr std::int64_t kSystemTimeValid = 1 << 8;
constexpr std::int64_t kProjectTimeMusicValid = 1 << 9;
constexpr std::int64_t kTempoValid = 1 << 10;
constexpr std::int64_t kBarPositionValid = 1 << 11;
constexpr std::int64_t kCycleValid = 1 << 12;
constexpr std::int64_t kTimeSigValid = 1 << 13;
/// What every block with a transport has valid.
constexpr std::int64_t kPositionValid = kTempoValid | kTimeSigValid | kProjectTimeMusicValid | kBarPositionValid;

std::string probePath() { return std::string(TIDEWELL_VST3_TEST_PLUGIN_DIR) + "/vst3-context-probe.vst3"; }

FxJobFile probeJob()
{
    FxJobFile job;
    job.chain.push_back({ "vst3", probePath(), "", false });
    return job;
}

FxBridgeClient::Settings settingsWith(std::optional<Transport> transport)
{
    FxBridgeClient::Settings settings;
    settings.sampleRate = kRate;
    settings.blockSize = kBlock;
    settings.transport = transport;
    return settings;
}

/// The contexts the probe wrote, one per block of `left`.
std::vector<ContextInAudio> contextsOf(const std::vector<float>& left)
{
    std::vector<ContextInAudio> contexts;
    for (std::size_t at = 0; at + kBlock <= left.size(); at += kBlock)
        contexts.push_back(ContextInAudio::read(left.data() + at));
    return contexts;
}

/// Runs `blocks` blocks through the probe and gives what each was told; the
/// right channel, passed through, must come back unchanged.
std::vector<ContextInAudio> probe(BridgeRun& run, int blocks)
{
    auto right = fixtures::noise(kBlock * blocks, 5, 0.5f);
    std::vector<float> left(right.size(), 0.0f), outLeft, outRight;
    EXPECT_TRUE(run.process(left, right, outLeft, outRight)) << run.client.errorText() << "\n" << run.log();
    EXPECT_EQ(outRight, right) << "the audio flows past the probe";
    return contextsOf(outLeft);
}

int countOf(const std::string& text, const std::string& needle)
{
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

class FxTransport : public ::testing::Test {
protected:
    fixtures::TempHome home;
};

/// What block `k` after `start` is told, at `start`'s tempo.
struct Expected {
    const Transport& start;
    int k;

    double quarters() const { return start.position_quarters + k * kBlock / kRate * start.tempo / 60.0; }
    std::int64_t samples() const { return start.position_samples + std::int64_t { k } * kBlock; }
};

void expectBlock(const ContextInAudio& seen, const Expected& at, std::int64_t state)
{
    SCOPED_TRACE("block " + std::to_string(at.k));
    EXPECT_EQ(seen.given, 1);
    EXPECT_EQ(seen.numSamples, kBlock) << "a block at a time, each with its own position";
    EXPECT_EQ(seen.state, state);
    EXPECT_EQ(seen.sampleRate, kRate);
    EXPECT_EQ(seen.projectTimeSamples, at.samples());
    EXPECT_NEAR(seen.projectTimeMusic, at.quarters(), 1e-9);
    // The start of the bar that holds the position, bars counted from the
    // first block's bar start.
    const double bar = at.start.time_signature_numerator * 4.0 / at.start.time_signature_denominator;
    const double start = at.start.bar_start_quarters;
    EXPECT_DOUBLE_EQ(seen.barPositionMusic, start + std::floor((seen.projectTimeMusic - start) / bar) * bar);
    EXPECT_DOUBLE_EQ(seen.tempo, at.start.tempo);
    EXPECT_EQ(seen.timeSigNumerator, at.start.time_signature_numerator);
    EXPECT_EQ(seen.timeSigDenominator, at.start.time_signature_denominator);
}

TEST_F(FxTransport, ThePlayHeadMovesBlockByBlockAndFollowsEachNewTransport)
{
    Transport first = transportAt(360.0, 3, 4);
    first.flags |= TW_TRANSPORT_CYCLE;
    first.cycle_start_quarters = 0.0;
    first.cycle_end_quarters = 12.0;
    first.system_time_ns = 1'000'000'000;
    Transport jump = transportAt(90.0, 7, 8);
    jump.flags |= TW_TRANSPORT_RECORDING;
    jump.position_quarters = 100.0;
    jump.bar_start_quarters = 99.5;
    jump.position_samples = 480'000;

    BridgeRun run(settingsWith(first));
    ASSERT_TRUE(run.start(probeJob())) << run.client.errorText() << "\n" << run.log();
    // 600 blocks at 360 BPM cross a bar line; up to 4 blocks in flight, so a
    // pass takes several.
    const auto played = probe(run, 600);
    ASSERT_TRUE(run.client.setTransport(jump));
    const auto jumped = probe(run, 20);
    EXPECT_EQ(run.stop(), 0);

    ASSERT_EQ(played.size(), 600u);
    const std::int64_t cycleState = kPlaying | kCycleActive | kPositionValid | kCycleValid | kSystemTimeValid;
    for (int k = 0; k < 600; ++k) {
        const Expected at { first, k };
        expectBlock(played[k], at, cycleState);
        EXPECT_EQ(played[k].cycleStartMusic, 0.0);
        EXPECT_EQ(played[k].cycleEndMusic, 12.0);
        // The engine's clock moves on by whole nanoseconds per block.
        EXPECT_NEAR(static_cast<double>(played[k].systemTime), 1e9 + k * kBlock * 1e9 / kRate, k + 1.0);
    }
    ASSERT_EQ(jumped.size(), 20u);
    for (int k = 0; k < 20; ++k) {
        expectBlock(jumped[k], { jump, k }, kPlaying | kRecording | kPositionValid);
        EXPECT_EQ(jumped[k].barPositionMusic, 99.5);
        EXPECT_EQ(jumped[k].cycleStartMusic, 0.0) << "no cycle without the flag";
        EXPECT_EQ(jumped[k].cycleEndMusic, 0.0);
        EXPECT_EQ(jumped[k].systemTime, 0) << "no system time when the engine has none";
    }
    const std::string log = run.log();
    EXPECT_EQ(countOf(log, "[JuceFxLoop] transport announced by the engine: the plug-ins get a play head\n"), 1) << log;
    EXPECT_EQ(log.find("transport record"), std::string::npos) << log;
}

TEST_F(FxTransport, AnEngineWithoutTransportGetsNoPlayHeadAndNoTransportBlock)
{
    BridgeRun run(settingsWith(std::nullopt));
    ASSERT_TRUE(run.start(probeJob())) << run.client.errorText() << "\n" << run.log();
    EXPECT_EQ(fixtures::readText(run.jobPath()).find(fxprotocol::kJobTransportBlock), std::string::npos);
    EXPECT_FALSE(platform::SharedMemory::openExisting(
        run.client.shmName() + std::string(fxprotocol::kTransportBlockSuffix), sizeof(FxTransportBlock)));
    const auto seen = probe(run, 200);
    EXPECT_EQ(run.stop(), 0);

    // A pass's blocks go to the chain in one run, as they always did: the
    // probe writes into the first block of each run, the others stay silent.
    std::int64_t frames = 0;
    for (std::size_t k = 0; k < seen.size(); ++k) {
        if (seen[k].given == 0)
            continue;
        SCOPED_TRACE("block " + std::to_string(k));
        EXPECT_EQ(seen[k].state, 0) << "no flag, no transport state";
        EXPECT_EQ(seen[k].projectTimeSamples, 0);
        EXPECT_EQ(seen[k].tempo, 0.0);
        EXPECT_EQ(seen[k].sampleRate, kRate);
        EXPECT_EQ(seen[k].numSamples % kBlock, 0);
        frames += seen[k].numSamples;
    }
    EXPECT_EQ(frames, 200 * kBlock) << "every block went through the chain";
    const std::string log = run.log();
    EXPECT_EQ(log.find("transport"), std::string::npos) << log;
}

/// A second view of the client's blocks that moves audio one block at a
/// time with transport records of its own making, as no client would.
class HandEngine {
public:
    explicit HandEngine(const std::string& shmName)
        : exchange(platform::SharedMemory::openExisting(shmName, sizeof(FxExchangeBlock)))
        , transport(platform::SharedMemory::openExisting(
              shmName + std::string(fxprotocol::kTransportBlockSuffix), sizeof(FxTransportBlock)))
    { }

    bool mapped() const { return exchange && transport; }

    /// One block through the chain with `record` as its transport; the left
    /// output of the probe is what it was told. False when the bridge does
    /// not answer in 5 s.
    bool process(const TransportRecord& record, const std::vector<float>& right, std::vector<float>& outLeft,
        std::vector<float>& outRight)
    {
        FxExchangeBlock& view = *static_cast<FxExchangeBlock*>(exchange->data());
        const std::uint32_t counter = shared::loadAcquire(view.inWrite);
        std::memset(view.inputSlot(0, counter), 0, kBlock * sizeof(float));
        std::memcpy(view.inputSlot(1, counter), right.data(), kBlock * sizeof(float));
        static_cast<FxTransportBlock*>(transport->data())->record(counter) = record;
        shared::publishIncrement(view.inWrite);
        if (!fixtures::waitFor([&] { return shared::loadAcquire(view.outWrite) != counter; }, 5000, 1))
            return false;
        outLeft.assign(view.outputSlot(0, counter), view.outputSlot(0, counter) + kBlock);
        outRight.assign(view.outputSlot(1, counter), view.outputSlot(1, counter) + kBlock);
        shared::publishIncrement(view.outRead);
        return true;
    }

private:
    std::unique_ptr<platform::SharedMemory> exchange;
    std::unique_ptr<platform::SharedMemory> transport;
};

TransportRecord recordAt(double tempo, std::int32_t numerator, double quarters, std::int64_t samples)
{
    TransportRecord record {};
    record.tempo = tempo;
    record.numerator = numerator;
    record.denominator = 4;
    record.positionQuarters = quarters;
    record.barStartQuarters = quarters;
    record.positionSamples = samples;
    record.flags = TransportRecord::kPlaying;
    return record;
}

TEST_F(FxTransport, RecordsNoTransportCanHoldAreRefusedOnceAndTheLastOneMovesOn)
{
    const TransportRecord a = recordAt(120.0, 4, 8.0, 1000);
    TransportRecord b = recordAt(90.0, 3, 30.0, 5000);
    b.flags |= TransportRecord::kCycle;
    b.cycleStartQuarters = 28.0;
    b.cycleEndQuarters = 32.0;
    auto broken = [&](const TransportRecord& from, auto change) {
        TransportRecord record = from;
        change(record);
        return record;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The transport of the block before, moved on by one block.
    auto next = [](const TransportRecord& before) { return before.advanced(kBlock, kRate); };
    const TransportRecord a1 = next(a), a2 = next(a1), a3 = next(a2);
    const TransportRecord b1 = next(b), b2 = next(b1), b3 = next(b2);
    struct Case {
        const char* what;
        TransportRecord record;
        std::optional<TransportRecord> told; ///< none: no play head
    } cases[] = {
        { "no tempo before any valid record", broken(a, [&](auto& r) { r.tempo = nan; }), std::nullopt },
        { "valid", a, a },
        { "a denominator of 3", broken(a, [](auto& r) { r.denominator = 3; }), a1 },
        { "an unknown flag", broken(a, [](auto& r) { r.flags |= 8; }), a2 },
        { "an endless position", broken(a, [](auto& r) { r.positionQuarters = HUGE_VAL; }), a3 },
        { "valid, with a cycle", b, b },
        { "a cycle that ends where it starts", broken(b, [](auto& r) { r.cycleEndQuarters = 28.0; }), b1 },
        { "a tempo of 0", broken(b, [](auto& r) { r.tempo = 0.0; }), b2 },
        { "a negative system time", broken(b, [](auto& r) { r.systemTimeNs = -1; }), b3 },
    };

    FxBridgeClient::Settings settings = settingsWith(transportAt(120.0));
    settings.wokenWaits = false; // the hand engine wakes no one
    BridgeRun run(settings);
    ASSERT_TRUE(run.start(probeJob())) << run.client.errorText() << "\n" << run.log();
    HandEngine engine(run.client.shmName());
    ASSERT_TRUE(engine.mapped());
    std::vector<float> outLeft, outRight;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto right = fixtures::noise(kBlock, 11, 0.5f);
        ASSERT_TRUE(engine.process(c.record, right, outLeft, outRight)) << run.log();
        EXPECT_EQ(outRight, right) << "the audio flows";
        const ContextInAudio seen = ContextInAudio::read(outLeft.data());
        if (!c.told) {
            EXPECT_EQ(seen.state, 0) << "no play head";
            continue;
        }
        const std::int64_t cycle = c.told->flags & TransportRecord::kCycle ? kCycleActive | kCycleValid : 0;
        EXPECT_EQ(seen.state, kPlaying | kPositionValid | cycle);
        EXPECT_EQ(seen.tempo, c.told->tempo);
        EXPECT_EQ(seen.timeSigNumerator, c.told->numerator);
        EXPECT_EQ(seen.timeSigDenominator, c.told->denominator);
        EXPECT_EQ(seen.projectTimeSamples, c.told->positionSamples);
        EXPECT_EQ(seen.projectTimeMusic, c.told->positionQuarters);
        EXPECT_EQ(seen.barPositionMusic, c.told->barStartQuarters);
        EXPECT_EQ(seen.cycleEndMusic, c.told->cycleEndQuarters);
    }
    EXPECT_EQ(run.stop(), 0);
    const std::string log = run.log();
    EXPECT_EQ(countOf(log, "transport record refused"), 1) << log;
    EXPECT_NE(log.find("[JuceFxLoop] transport record refused at block 0 — no play head until a valid one comes\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("[JuceFxLoop] transport records refused on 7 blocks\n"), std::string::npos) << log;
}

} // namespace
