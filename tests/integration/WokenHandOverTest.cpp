// The two ways an engine can wait for rackrunner: polling (an engine that
// knows nothing of woken hand-overs) and woken through the block's reserved
// words. Both must deliver every block, in order, offline and one block at a
// time; the polling engine must leave the reserved words untouched.
#include "BridgeRun.h"

#include "tidewell/FxBlockPump.h"

#include "rackrunner/exchange/FxExchangeBlock.h"

#include "platform/Clock.h"
#include "platform/SharedMemory.h"

#include <atomic>
#include <gtest/gtest.h>

using namespace tidewell;

using fixtures::BridgeRun;

namespace {

constexpr char kWokenLine[] = "[JuceFxLoop] woken hand-overs announced by the engine";

std::uint32_t read(std::uint32_t& word) { return std::atomic_ref<std::uint32_t>(word).load(); }

class WokenHandOver : public ::testing::TestWithParam<bool> {
protected:
    FxBridgeClient::Settings settings()
    {
        FxBridgeClient::Settings wanted;
        wanted.blockSize = 64;
        wanted.wokenWaits = GetParam();
        return wanted;
    }
    /// A second view of the run's block, to look at the words the client hides.
    std::unique_ptr<platform::SharedMemory> view(BridgeRun& run)
    {
        return platform::SharedMemory::openExisting(run.client.shmName(), sizeof(FxExchangeBlock));
    }
    fixtures::TempHome home;
};

TEST_P(WokenHandOver, EveryBlockComesBackInOrderOffline)
{
    BridgeRun run(settings());
    ASSERT_TRUE(run.start({})) << run.client.errorText() << "\n" << run.log();
    auto left = fixtures::noise(64 * 2000, 11, 1.0f);
    auto right = fixtures::noise(64 * 2000, 12, 1.0f);
    std::vector<float> outLeft, outRight;
    ASSERT_TRUE(run.process(left, right, outLeft, outRight)) << run.client.errorText();
    EXPECT_EQ(outLeft, left);
    EXPECT_EQ(outRight, right);
    EXPECT_EQ(run.stop(), 0);
    EXPECT_EQ(run.log().find(kWokenLine) != std::string::npos, GetParam()) << run.log();
}

TEST_P(WokenHandOver, EveryBlockComesBackInOrderOneAtATime)
{
    BridgeRun run(settings());
    ASSERT_TRUE(run.start({})) << run.client.errorText() << "\n" << run.log();
    auto memory = view(run);
    ASSERT_NE(memory, nullptr);
    auto& block = *static_cast<FxExchangeBlock*>(memory->data());
    auto input = fixtures::noise(64 * 300, 13, 1.0f);
    std::vector<float> outLeft(64), outRight(64);
    bool sawBridgeAsleep = false;
    FxBlockPump pump(run.client);
    for (int i = 0; i < 300; ++i) {
        const float* in = input.data() + 64 * i;
        ASSERT_TRUE(pump.push(in, in)) << run.client.errorText();
        ASSERT_TRUE(pump.pull(outLeft.data(), outRight.data())) << run.client.errorText();
        ASSERT_TRUE(std::equal(outLeft.begin(), outLeft.end(), in)) << "block " << i;
        if (i % 50 == 0) {
            // Idle for a moment: a woken bridge then sleeps on inWrite and says so.
            std::int64_t deadline = platform::monotonicNs() + 200'000'000;
            while (platform::monotonicNs() < deadline && read(block.bridgeSleeping) == 0)
                platform::sleepMs(1);
            sawBridgeAsleep = sawBridgeAsleep || read(block.bridgeSleeping) == FxExchangeBlock::kSleepOnInput;
        }
        if (!GetParam()) {
            ASSERT_EQ(read(block.wakeAnnounce), 0u);
            ASSERT_EQ(read(block.bridgeSleeping), 0u) << "a polling engine's bridge touched a reserved word";
            ASSERT_EQ(read(block.engineSleeping), 0u);
        }
    }
    EXPECT_EQ(sawBridgeAsleep, GetParam());
    EXPECT_EQ(run.stop(), 0);
}

// An engine driven by its audio device sends one block per period; a woken
// bridge learns that pace and waits awake for the next block. A pause and a
// change of pace must lose nothing either.
TEST_P(WokenHandOver, EveryBlockComesBackInOrderAtADevicesPace)
{
    BridgeRun run(settings());
    ASSERT_TRUE(run.start({})) << run.client.errorText() << "\n" << run.log();
    auto input = fixtures::noise(64 * 400, 14, 1.0f);
    std::vector<float> outLeft(64), outRight(64);
    constexpr std::int64_t kPeriodNs = 1'333'333; // 64 frames at 48 kHz
    std::int64_t due = platform::monotonicNs();
    FxBlockPump pump(run.client);
    for (int i = 0; i < 400; ++i) {
        if (i == 200)
            due += 30'000'000; // the transport stops for a moment
        due += i < 200 ? kPeriodNs : 2 * kPeriodNs;
        platform::sleepUntilNs(due);
        const float* in = input.data() + 64 * i;
        ASSERT_TRUE(pump.push(in, in)) << run.client.errorText();
        ASSERT_TRUE(pump.pull(outLeft.data(), outRight.data())) << run.client.errorText();
        ASSERT_TRUE(std::equal(outLeft.begin(), outLeft.end(), in)) << "block " << i;
    }
    EXPECT_EQ(run.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, WokenHandOver, ::testing::Values(true, false),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Woken" : "Polling"; });

// An audio callback keeps one block in flight and never waits: each call
// pushes the new block and takes the previous one if it is back, playing
// silence otherwise.
TEST(TryPull, OneBlockInFlightNeverWaitsAndLosesNothing)
{
    fixtures::TempHome home;
    FxBridgeClient::Settings settings;
    settings.blockSize = 64;
    BridgeRun run(settings);
    ASSERT_TRUE(run.start({})) << run.client.errorText() << "\n" << run.log();
    auto input = fixtures::noise(64 * 200, 21, 1.0f);
    std::vector<float> left(64), right(64);
    int received = 0;
    FxBlockPump pump(run.client);
    for (int i = 0; i < 200; ++i) {
        const float* in = input.data() + 64 * i;
        ASSERT_TRUE(pump.push(in, in)) << run.client.errorText();
        std::int64_t deadline = platform::monotonicNs() + 2'000'000'000;
        for (;;) { // the callback would play silence here; the test waits for the block
            auto answer = pump.tryPull(left.data(), right.data());
            ASSERT_NE(answer, FxBridgeClient::TryPull::failed) << run.client.errorText();
            if (answer == FxBridgeClient::TryPull::block)
                break;
            ASSERT_LT(platform::monotonicNs(), deadline) << "block " << i << " never came back";
        }
        ASSERT_TRUE(std::equal(left.begin(), left.end(), in)) << "block " << i;
        ++received;
    }
    EXPECT_EQ(received, 200);
    EXPECT_EQ(run.stop(), 0);
    EXPECT_EQ(pump.tryPull(left.data(), right.data()), FxBridgeClient::TryPull::failed);
}

} // namespace
