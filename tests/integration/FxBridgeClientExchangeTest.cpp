// The effect client against a stand-in bridge on a thread of its own: audio
// through the rings and across the counters' wrap, reports, commands, the
// heartbeat and the waits that give up.
#include "platform/Clock.h"
#include "tidewell/FxBlockPump.h"
#include "tidewell/FxBridgeClient.h"

#include "FakeBridge.h"
#include "FxQuickSettings.h"
#include "WaitBounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace tidewell;
using fixtures::FakeBridge;
using fixtures::quickSettings;

namespace {

// Gives each frame its own value, so a lost, repeated or shifted frame shows up at its index.
// Starting the channels at 0.0 and -1.0 also keeps left and right apart at the same frame.
std::vector<float> ramp(int frames, float start)
{
    std::vector<float> values(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        values[static_cast<std::size_t>(i)] = start + static_cast<float>(i) * 0.001f;
    return values;
}

// One stream: the counter value it starts from, the most blocks it may have under way, and its
// length in frames, which need not be a multiple of the 64-frame block.
struct StreamCase {
    const char* name;
    std::uint32_t firstCounter;
    int maxInFlight;
    int frames;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of the struct's raw bytes.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class FxBridgeClientStreamTest : public testing::TestWithParam<StreamCase> { };

TEST_P(FxBridgeClientStreamTest, ProcessReturnsEveryFrameInOrder)
{
    const StreamCase c = GetParam();
    FxBridgeClient client;
    auto settings = quickSettings(64, c.firstCounter);
    settings.maxInFlight = c.maxInFlight;
    ASSERT_TRUE(client.open(settings)) << client.errorText();
    FakeBridge bridge(client.shmName(), {});
    ASSERT_TRUE(client.waitReady(2000)) << client.errorText();

    const auto inL = ramp(c.frames, 0.0f);
    const auto inR = ramp(c.frames, -1.0f);
    std::vector<float> outL(inL.size()), outR(inR.size());
    ASSERT_TRUE(FxBlockPump(client).process(inL.data(), inR.data(), outL.data(), outR.data(), c.frames))
        << client.errorText();
    for (int i = 0; i < c.frames; ++i) {
        ASSERT_FLOAT_EQ(outL[i], 2.0f * inL[i]) << "frame " << i;
        ASSERT_FLOAT_EQ(outR[i], 2.0f * inR[i]) << "frame " << i;
    }
    // Rounds up, as a partial block takes a whole counter step: 1297 frames give (1297 + 63) / 64
    // = 21 blocks. From 0xFFFFFFFE the unsigned sum below then wraps to 19, which is what the
    // counters must hold too.
    const std::uint32_t blocks = (c.frames + 63) / 64;
    EXPECT_EQ(client.blocksInFlight(), 0u);
    EXPECT_EQ(bridge.block->inWrite, c.firstCounter + blocks);
    EXPECT_EQ(bridge.block->outRead, c.firstCounter + blocks);
    // Progress arrives as reports, so they are read before it is compared. It counts whole blocks:
    // the 17-frame tail of the 1297-frame stream counts as 64, giving 1344.
    client.pollReports();
    EXPECT_EQ(client.progressFrames(), blocks * 64);
}

// The start values place the wrap inside the stream. From 0xFFFFFFFA the counter reaches 0 after
// six blocks and ends at 27 after 33; from 0xFFFFFFFF a single 10-frame block is enough to wrap
// it.
INSTANTIATE_TEST_SUITE_P(Counters, FxBridgeClientStreamTest,
    testing::Values(StreamCase { "oneInFlight", 0, 1, 64 * 5 },
        StreamCase { "wrapWithPartialBlock", 0xFFFFFFFEu, 4, 64 * 20 + 17 },
        StreamCase { "wrapEightInFlight", 0xFFFFFFFAu, 8, 64 * 33 },
        StreamCase { "onlyAPartialBlock", 0xFFFFFFFFu, 4, 10 }),
    [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

// A stream keeps the window full between its ends, and a callback that says
// no stops it as cancelled.
TEST(FxBridgeClientTest, AStreamKeepsItsWindowFullAndStopsWhenACallbackSaysNo)
{
    FxBridgeClient client;
    auto settings = quickSettings(64, 0);
    settings.maxInFlight = 4;
    ASSERT_TRUE(client.open(settings)) << client.errorText();
    FakeBridge bridge(client.shmName(), {});
    ASSERT_TRUE(client.waitReady(2000)) << client.errorText();

    constexpr int kBlocks = 40;
    int given = 0;
    int taken = 0;
    // Starts above the window of 4, so the final check for exactly 4 also fails if no block was
    // ever measured.
    std::uint32_t leastInFlight = 8;
    auto give = [&](float* left, float* right, int frames) {
        std::fill_n(left, frames, 0.25f);
        std::fill_n(right, frames, 0.25f);
        ++given;
        return true;
    };
    // The block in hand has already left blocksInFlight(), hence the added 1: three still under
    // way plus this one make 4. Only takes 1 to 35 are measured, because the window drains once
    // all 40 blocks have been given.
    auto take = [&](const float* left, const float*, int) {
        EXPECT_FLOAT_EQ(left[0], 0.5f);
        // Each block is taken from a full window until the input runs out.
        if (++taken < kBlocks - 4)
            leastInFlight = std::min(leastInFlight, client.blocksInFlight() + 1);
        return true;
    };
    ASSERT_TRUE(client.processStream(64 * kBlocks, give, take)) << client.errorText();
    EXPECT_EQ(given, kBlocks);
    EXPECT_EQ(taken, kBlocks);
    EXPECT_EQ(leastInFlight, 4u);

    // The first pass refuses in the input callback, the second in the output callback; both must
    // end as cancelled.
    for (bool stopInput : { true, false }) {
        auto refuse = [](auto&&...) { return false; };
        bool stopped
            = stopInput ? client.processStream(64 * 4, refuse, take) : client.processStream(64 * 4, give, refuse);
        EXPECT_FALSE(stopped);
        EXPECT_EQ(client.error(), FxBridgeClient::Error::cancelled);
        // A cancelled stream can leave blocks under way. Pulling them empties the rings for the
        // next pass and shows that the client still works after a cancel.
        while (client.blocksInFlight() != 0) {
            std::vector<float> l(64), r(64);
            ASSERT_TRUE(FxBlockPump(client).pull(l.data(), r.data())) << client.errorText();
        }
    }
}

// Three rounds of eight blocks start two short of the wrap, so the counters pass zero within the
// first round and the later rounds run on wrapped values.
TEST(FxBridgeClientTest, PushAndPullWrapTheCountersBlockByBlock)
{
    FxBridgeClient client;
    ASSERT_TRUE(client.open(quickSettings(32, 0xFFFFFFFEu)));
    FakeBridge bridge(client.shmName(), {});
    ASSERT_TRUE(client.waitReady(2000));
    // Eight blocks waiting at once is the most the output ring holds.
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 8; ++k) {
            // Blocks carry the values 0 to 23 across the rounds, so one pulled out of order or
            // left over from an earlier round does not match.
            const std::vector<float> l(32, static_cast<float>(round * 8 + k)), r(32, -1.0f);
            ASSERT_TRUE(FxBlockPump(client).push(l.data(), r.data())) << client.errorText();
        }
        EXPECT_EQ(client.blocksInFlight(), 8u);
        // A ninth block is refused as badArgument, not as a timeout: only a pull by this same
        // caller could make room. The refusal must leave the eight waiting blocks intact, which
        // the pulls below check.
        const std::vector<float> l(32), r(32);
        EXPECT_FALSE(FxBlockPump(client).push(l.data(), r.data()));
        EXPECT_EQ(client.error(), FxBridgeClient::Error::badArgument);
        for (int k = 0; k < 8; ++k) {
            std::vector<float> outL(32), outR(32);
            ASSERT_TRUE(FxBlockPump(client).pull(outL.data(), outR.data())) << client.errorText();
            EXPECT_EQ(outL[31], 2.0f * static_cast<float>(round * 8 + k));
            EXPECT_EQ(outR[0], -2.0f);
        }
    }
    // 0xFFFFFFFE + 24 wraps to 22 in unsigned arithmetic.
    EXPECT_EQ(bridge.block->outRead, 0xFFFFFFFEu + 24u);
}

TEST(FxBridgeClientTest, TimesOutWhenNobodyAnswers)
{
    FxBridgeClient client;
    ASSERT_TRUE(client.open(quickSettings()));
    const std::int64_t start = platform::monotonicNs();
    EXPECT_FALSE(client.waitReady(150));
    // Taken before the checks, so that their own time is not counted as waiting.
    const std::int64_t waited = platform::monotonicNs() - start;
    EXPECT_EQ(client.error(), FxBridgeClient::Error::startTimeout);
    // At its timeout: not before it, and not much later than a plain sleep as long.
    EXPECT_GE(waited, 150'000'000);
    EXPECT_LT(waited, fixtures::atTimeoutBoundNs(150));

    // A bridge that is ready but never takes audio or commands.
    FakeBridge::Behaviour idle;
    idle.takeAudio = false;
    idle.takeCommands = false;
    FakeBridge bridge(client.shmName(), idle);
    // The same client becomes ready after its earlier startTimeout, so a failed wait does not
    // spoil it for a bridge that comes late.
    ASSERT_TRUE(client.waitReady(2000));
    const std::vector<float> l(64), r(64);
    // Four blocks fit without the bridge taking any. The fifth has to wait for room and gives up,
    // and the pull after it waits for output that never comes.
    for (int k = 0; k < 4; ++k)
        ASSERT_TRUE(FxBlockPump(client).push(l.data(), r.data()));
    EXPECT_FALSE(FxBlockPump(client).push(l.data(), r.data()));
    EXPECT_EQ(client.error(), FxBridgeClient::Error::timeout);
    std::vector<float> outL(64), outR(64);
    EXPECT_FALSE(FxBlockPump(client).pull(outL.data(), outR.data()));
    EXPECT_EQ(client.error(), FxBridgeClient::Error::timeout);

    // Eight commands fit unread; the ninth waits for the bridge to take one and times out.
    for (int k = 0; k < 8; ++k)
        ASSERT_TRUE(client.sendCommand(k, "ed.open", 0.0f));
    EXPECT_FALSE(client.sendCommand(8, "ed.open", 0.0f));
    EXPECT_EQ(client.error(), FxBridgeClient::Error::timeout);
}

// The reports a bridge sends when it prepares, with the slot latencies and the number of dropped
// reports the client must make of them.
struct ReportCase {
    const char* name;
    std::vector<FxReport> reports;
    std::vector<int> latencies;
    std::uint32_t dropped;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class FxBridgeClientReportTest : public testing::TestWithParam<ReportCase> { };

TEST_P(FxBridgeClientReportTest, LatenciesFromThePrepareReports)
{
    FxBridgeClient client;
    ASSERT_TRUE(client.open(quickSettings(64, 0xFFFFFFFCu)));
    FakeBridge::Behaviour behaviour;
    behaviour.prepareReports = GetParam().reports;
    FakeBridge bridge(client.shmName(), behaviour);
    ASSERT_TRUE(client.waitReady(2000));
    // There is no pollReports() call before this: the latencies must be known by the time
    // waitReady() returns.
    EXPECT_EQ(client.slotLatencies(), GetParam().latencies);
    int total = 0;
    for (int latency : GetParam().latencies)
        total += latency;
    EXPECT_EQ(client.totalLatency(), total);
    EXPECT_EQ(client.droppedReports(), GetParam().dropped);
}

// In badKeysIgnored, keys 7 and -7 and the second report for slot 1 are dropped, which makes 3,
// and slot 1 keeps its first value, 6. A negative latency becomes 0 and a progress report (key -2)
// is passed over; neither counts as dropped. The overrun case ends with no latencies and all ten
// reports counted.
INSTANTIATE_TEST_SUITE_P(Reports, FxBridgeClientReportTest,
    testing::Values(ReportCase { "emptyChain", { { 0, 0 } }, { 0 }, 0 },
        ReportCase { "threeSlots", { { 0, 10 }, { 1, 0 }, { 2, 480 } }, { 10, 0, 480 }, 0 },
        ReportCase { "badKeysIgnored", { { 0, 5 }, { 7, 100 }, { -7, 3 }, { 1, 6 }, { 1, 9 } }, { 5, 6 }, 3 },
        ReportCase { "negativeLatencyIsZero", { { 0, -40 } }, { 0 }, 0 },
        ReportCase { "progressDoesNotTouchLatency", { { 0, 12 }, { -2, 4096 } }, { 12 }, 0 },
        ReportCase { "overrunLosesOldest",
            { { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 1 }, { 5, 1 }, { 6, 1 }, { 7, 1 }, { 8, 1 }, { 9, 1 } }, {},
            10 }),
    [](const testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

TEST(FxBridgeClientTest, LaterPrepareReplacesTheLatencies)
{
    FxBridgeClient client;
    ASSERT_TRUE(client.open(quickSettings()));
    FakeBridge::Behaviour behaviour;
    behaviour.prepareReports = { { 0, 10 }, { 1, 20 } };
    FakeBridge bridge(client.shmName(), behaviour);
    ASSERT_TRUE(client.waitReady(2000));
    EXPECT_EQ(client.totalLatency(), 30);

    // A new report for slot 0 begins a fresh list, whereas a repeated slot 1 within one list is
    // dropped. The client has to pick these up without an explicit pollReports(), while twelve
    // blocks are processed in place.
    bridge.requestReports({ { 0, 480 }, { 1, 0 } });
    std::vector<float> l(64 * 12), r(64 * 12);
    ASSERT_TRUE(FxBlockPump(client).process(l.data(), r.data(), l.data(), r.data(), 64 * 12)) << client.errorText();
    EXPECT_EQ(client.slotLatencies(), (std::vector<int> { 480, 0 }));
}

TEST(FxBridgeClientTest, CommandsArriveInOrderAndWordsAreChecked)
{
    FxBridgeClient client;
    ASSERT_TRUE(client.open(quickSettings()));
    FakeBridge bridge(client.shmName(), {});
    ASSERT_TRUE(client.waitReady(2000));
    // Twenty commands are more than the eight that fit unread, so the later sends depend on the
    // bridge taking the earlier ones.
    for (int k = 0; k < 20; ++k)
        ASSERT_TRUE(client.sendCommand(k, k % 2 ? "ed.show" : "ed.open", static_cast<float>(k) * 0.5f));
    // Sixteen characters is the longest word accepted; seventeen, or none, is refused without
    // being sent.
    const std::string sixteen = "abcdefghijklmnop";
    ASSERT_TRUE(client.sendCommand(3, sixteen, 1.0f));
    EXPECT_FALSE(client.sendCommand(3, sixteen + "q", 1.0f));
    EXPECT_FALSE(client.sendCommand(3, "", 1.0f));

    std::vector<FxCommand> got;
    // The bridge reads commands on its own thread, so this polls for up to 500 rounds of 2 ms,
    // about a second. The 21 expected are the twenty above and the sixteen-letter word.
    for (int wait = 0; wait < 500 && got.size() < 21; ++wait, platform::sleepMs(2))
        got = bridge.commands();
    ASSERT_EQ(got.size(), 21u);
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(got[k].slot, k);
        EXPECT_STREQ(got[k].name, k % 2 ? "ed.show" : "ed.open");
        EXPECT_EQ(got[k].value, static_cast<float>(k) * 0.5f);
    }
    // Read by length, since a word of sixteen letters need not be followed by a terminating zero
    // within the name.
    EXPECT_EQ(std::string(got[20].name, 16), sixteen);
}

TEST(FxBridgeClientTest, HeartbeatShowsWhetherTheBridgeLives)
{
    FxBridgeClient client;
    ASSERT_TRUE(client.open(quickSettings()));
    FakeBridge::Behaviour stalled;
    stalled.beat = false;
    {
        // This bridge answers the hand-shake but never beats, so being ready does not count as
        // being alive. Its scope ends it before the next one attaches to the same block; otherwise
        // two would serve it at once.
        FakeBridge bridge(client.shmName(), stalled);
        ASSERT_TRUE(client.waitReady(2000));
        EXPECT_FALSE(client.heartbeatAdvanced(250));
    }
    FakeBridge bridge(client.shmName(), {});
    EXPECT_TRUE(client.heartbeatAdvanced(1000));
}

} // namespace
