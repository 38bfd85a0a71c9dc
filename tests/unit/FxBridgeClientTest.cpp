// The effect client on its own: the block it lays out for the bridge, the
// arguments it refuses, a bridge that breaks the ring rules, and what it makes
// of the job and the bridge's lines. No bridge runs: see the integration tests
// for the client against a stand-in bridge and stand-in child programs.
#include "tidewell/FxBridgeClient.h"
#include "platform/SharedMemory.h"
#include "tidewell/FxBlockPump.h"

#include "FxQuickSettings.h"
#include "rackrunner/exchange/FxExchangeBlock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tidewell;
using fixtures::quickSettings;

namespace {

TEST(FxBridgeClientTest, OperationsNeedAReadyBridge)
{
    FxBridgeClient client;
    const std::vector<float> l(64), r(64);
    std::vector<float> out(64);
    EXPECT_FALSE(FxBlockPump(client).push(l.data(), r.data()));
    EXPECT_FALSE(FxBlockPump(client).pull(out.data(), out.data()));
    EXPECT_FALSE(client.sendCommand(0, "x", 0.0f));
    EXPECT_FALSE(client.waitReady(10));
    EXPECT_EQ(client.error(), FxBridgeClient::Error::badArgument);

    auto bad = quickSettings();
    bad.blockSize = 257;
    EXPECT_FALSE(client.open(bad));
    bad = quickSettings();
    bad.maxInFlight = 9;
    EXPECT_FALSE(client.open(bad));
    EXPECT_EQ(client.error(), FxBridgeClient::Error::badArgument);
}

TEST(FxBridgeClientTest, InitialisesTheBlockForTheBridge)
{
    FxBridgeClient client;
    ASSERT_TRUE(client.open(quickSettings(128, 0xFFFFFFF0u)));
    // A second mapping of the same memory, as the bridge would have. It is also what the test
    // reads through after the client has stopped.
    auto view = platform::SharedMemory::openExisting(client.shmName(), sizeof(FxExchangeBlock));
    ASSERT_TRUE(view);
    const auto* block = static_cast<const FxExchangeBlock*>(view->data());
    EXPECT_EQ(block->magic, FxExchangeBlock::kMagic);
    EXPECT_EQ(block->inSlotCount, 4u);
    EXPECT_EQ(block->outSlotCount, 8u);
    EXPECT_EQ(block->sampleRate, 48000u);
    EXPECT_EQ(block->blockSize, 128u);
    EXPECT_EQ(block->runFlag, 1u);
    EXPECT_EQ(block->bridgeState, 0u);
    for (std::uint32_t counter : { block->inWrite, block->inRead, block->outWrite, block->outRead, block->reportCount })
        EXPECT_EQ(counter, 0xFFFFFFF0u);
    // The bridge compares command counters plainly: they must not start near a wrap.
    EXPECT_EQ(block->cmdWrite, 0u);
    EXPECT_EQ(block->cmdRead, 0u);

    FxBridgeClient other;
    ASSERT_TRUE(other.open(quickSettings()));
    // Two clients in one process must not end up sharing a block.
    EXPECT_NE(other.shmName(), client.shmName());

    // No child was launched here, yet runFlag must still be cleared, as it is the only sign a
    // bridge gets to leave.
    client.stop(100);
    EXPECT_EQ(block->runFlag, 0u);
}

// A bridge that writes impossible counters must not make the client index
// past a ring or wait for nothing.
TEST(FxBridgeClientTest, ImpossibleCountersAreProtocolViolations)
{
    FxBridgeClient client;
    ASSERT_TRUE(client.open(quickSettings(64, 0xFFFFFFFDu)));
    auto view = platform::SharedMemory::openExisting(client.shmName(), sizeof(FxExchangeBlock));
    auto* block = static_cast<FxExchangeBlock*>(view->data());
    shared::storeRelease(block->bridgeState, 1);
    ASSERT_TRUE(client.waitReady(100));
    const std::vector<float> l(64), r(64);
    std::vector<float> out(64);

    ASSERT_TRUE(FxBlockPump(client).push(l.data(), r.data()));
    shared::storeRelease(block->outWrite, block->outRead + 3); // three outputs for one input
    EXPECT_FALSE(FxBlockPump(client).pull(out.data(), out.data()));
    EXPECT_EQ(client.error(), FxBridgeClient::Error::protocolViolation);

    shared::storeRelease(block->inRead, block->inWrite + 10);
    EXPECT_FALSE(FxBlockPump(client).push(l.data(), r.data()));
    EXPECT_EQ(client.error(), FxBridgeClient::Error::protocolViolation);

    shared::storeRelease(block->cmdRead, 100);
    EXPECT_FALSE(client.sendCommand(0, "ed.open", 0.0f));
    EXPECT_EQ(client.error(), FxBridgeClient::Error::protocolViolation);
}

} // namespace

TEST(FxSlotStatusTest, EachSlotIsTakenFromTheJobAndTheBridgesOwnLines)
{
    using State = FxSlotStatus::State;
    FxJobFile job;
    // Twelve slots bring in two-digit numbers, so that log lines for slots 10 and 11 must not be
    // taken for slot 1.
    job.chain.resize(12);
    for (std::size_t i = 0; i < job.chain.size(); ++i)
        job.chain[i].path = "/plugins/p" + std::to_string(i) + ".vst3";
    job.chain[1].bypass = true;
    // The type is compared with regard to case: this one is not built, while the lower-case vst of
    // slot 4 is.
    job.chain[2].type = "VST3";
    job.chain[3].path.clear();
    job.chain[4].type = "vst";
    // Prefixed as the bridge's log lines are once its loop runs.
    const std::string log = "[JuceFxEngine] slot 10 no VST3 desc: /plugins/p10.vst3\n"
                            "[p=7 t=3] [JuceFxEngine] slot 11 createInstance fail: /plugins/p11.vst3\n"
                            "[JuceFxEngine] slot 5 preset applied (state)\n";
    const auto statuses = FxSlotStatus::forChain(job, log, true);
    ASSERT_EQ(statuses.size(), job.chain.size());
    const std::pair<std::size_t, State> expected[]
        = { { 0, State::loaded }, { 1, State::bypassed }, { 2, State::notBuilt }, { 3, State::notBuilt },
              { 4, State::loaded }, { 5, State::loaded }, { 10, State::noDescription }, { 11, State::createFailed } };
    for (const auto& [slot, state] : expected) {
        EXPECT_EQ(statuses[slot].state, state) << "slot " << slot;
        EXPECT_EQ(statuses[slot].failed(), state != State::loaded && state != State::bypassed) << "slot " << slot;
    }
    EXPECT_NE(statuses[10].reason.find("/plugins/p10.vst3"), std::string::npos);

    // Without the bridge's log a load cannot be confirmed, and is not called a failure.
    const auto unlogged = FxSlotStatus::forChain(job, "", false);
    // Slot 0 depends on the log and stays open, whereas slot 2 is ruled out by the job alone and
    // keeps its state.
    EXPECT_EQ(unlogged[0].state, State::unconfirmed);
    EXPECT_FALSE(unlogged[0].failed());
    EXPECT_EQ(unlogged[2].state, State::notBuilt);
}
