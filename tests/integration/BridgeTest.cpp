#include "BridgeRun.h"

#include "rackrunner/exchange/FxExchangeBlock.h"

#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/ProcessWatch.h"
#include "platform/SharedMemory.h"

#include <fstream>
#include <gtest/gtest.h>

using fixtures::BridgeRun;

namespace {

class Bridge : public ::testing::Test {
protected:
    fixtures::TempHome home;
};

TEST_F(Bridge, EmptyChainPassesAudioBitExactly)
{
    FxBridgeClient::Settings settings;
    settings.blockSize = 128;
    BridgeRun run(settings);
    ASSERT_TRUE(run.start({})) << run.client.errorText() << "\n" << run.log();
    EXPECT_TRUE(run.client.slotLatencies().empty());
    EXPECT_EQ(run.client.totalLatency(), 0);
    auto left = fixtures::noise(128 * 300, 1, 1.0f);
    auto right = fixtures::noise(128 * 300, 2, 1.0f);
    std::vector<float> outLeft, outRight;
    ASSERT_TRUE(run.process(left, right, outLeft, outRight)) << run.client.errorText();
    EXPECT_EQ(outLeft, left);
    EXPECT_EQ(outRight, right);
    EXPECT_EQ(run.client.progressFrames(), 128u * 300);
    EXPECT_EQ(run.stop(), 0);
    EXPECT_NE(run.log().find("[JuceFxLoop] exit processed=300\n"), std::string::npos) << run.log();
}

TEST_F(Bridge, CountersStartingNearTheWrapKeepWorking)
{
    FxBridgeClient::Settings settings;
    settings.blockSize = 64;
    settings.firstCounter = 0xFFFFFFFEu;
    BridgeRun run(settings);
    ASSERT_TRUE(run.start({})) << run.client.errorText() << "\n" << run.log();
    auto left = fixtures::sineWave(64 * 40, 440, 48000, 0.5f);
    auto right = fixtures::noise(64 * 40, 3, 0.5f);
    std::vector<float> outLeft, outRight;
    ASSERT_TRUE(run.process(left, right, outLeft, outRight)) << run.client.errorText();
    EXPECT_EQ(outLeft, left);
    EXPECT_EQ(outRight, right);
    EXPECT_EQ(run.client.droppedReports(), 0u);
    EXPECT_EQ(run.stop(), 0);
}

TEST_F(Bridge, RunFlagZeroFromTheStartProcessesNothing)
{
    BridgeRun run;
    ASSERT_TRUE(run.client.open(run.settings));
    auto view = platform::SharedMemory::openExisting(run.client.shmName(), sizeof(FxExchangeBlock));
    ASSERT_TRUE(view);
    shared::storeRelease(static_cast<FxExchangeBlock*>(view->data())->runFlag, 0);
    FxJobFile job;
    std::string error;
    ASSERT_TRUE(job.writeTo(run.jobPath(), error));
    auto result = fixtures::runRackrunner({ "--juce-fx", run.jobPath(), "--shm", run.client.shmName() });
    EXPECT_EQ(result.exitCode, 0);
    auto ready = result.log.find("[JuceFxLoop] ready\n");
    auto exit = result.log.find("[JuceFxLoop] exit processed=0\n");
    EXPECT_NE(ready, std::string::npos) << result.log;
    EXPECT_NE(exit, std::string::npos) << result.log;
    EXPECT_LT(ready, exit);
    EXPECT_EQ(static_cast<FxExchangeBlock*>(view->data())->bridgeState, 0u);
}

// A block made by hand, for the start-up failures the client never produces.
struct RawBlock {
    explicit RawBlock(std::uint32_t inSlots, std::uint32_t outSlots, bool withMagic)
        : name(fixtures::uniqueShmName("raw"))
        , memory(platform::SharedMemory::createOrOpen(name, sizeof(FxExchangeBlock)))
    {
        auto* block = static_cast<FxExchangeBlock*>(memory->data());
        block->inSlotCount = inSlots;
        block->outSlotCount = outSlots;
        block->runFlag = 1;
        if (withMagic)
            shared::storeRelease(block->magic, FxExchangeBlock::kMagic);
    }
    std::string name;
    std::unique_ptr<platform::SharedMemory> memory;
};

TEST_F(Bridge, StartUpFailuresExitWithTheirCodeAndLine)
{
    fixtures::TempDir dir;
    std::string job = dir.file("job.json");
    std::ofstream(job) << R"({"fx_chain":[]})";
    RawBlock wrongIn(3, 8, true), wrongOut(4, 16, true), noMagic(4, 8, false);
    std::string missing = fixtures::uniqueShmName("missing");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string line;
    } cases[] = {
        { {}, 1, "usage: rackrunner --juce-fx <job.json> --shm <name> [--parent <pid>]\n" },
        { { "--shm", "n" }, 1, "usage: rackrunner" },
        { { "--juce-fx", dir.file("none.json"), "--shm", missing }, 1, "[JuceFxLoop] cannot read job file\n" },
        { { "--juce-fx", job, "--shm", missing }, 2,
            "[JuceFxLoop] cannot open SHM: " + missing + " (engine phải tạo trước)\n" },
        { { "--juce-fx", job, "--shm", noMagic.name }, 2, "[JuceFxLoop] SHM magic mismatch (engine chưa init?)\n" },
        { { "--juce-fx", job, "--shm", wrongIn.name }, 2, "[JuceFxLoop] slot count mismatch\n" },
        { { "--juce-fx", job, "--shm", wrongOut.name }, 2, "[JuceFxLoop] slot count mismatch\n" },
    };
    for (const auto& c : cases) {
        auto result = fixtures::runRackrunner(c.args);
        EXPECT_EQ(result.exitCode, c.code) << c.line;
        EXPECT_NE(result.log.find(c.line), std::string::npos) << result.log;
    }
    EXPECT_EQ(static_cast<FxExchangeBlock*>(wrongIn.memory->data())->bridgeState, 0u);
}

TEST_F(Bridge, ParentDeathEndsTheBridge)
{
    BridgeRun run;
    ASSERT_TRUE(run.client.open(run.settings));
    FxJobFile job;
    std::string error;
    ASSERT_TRUE(job.writeTo(run.jobPath(), error));
    std::string pidFile = run.dir.file("rackrunner.pid");
    // The shell is rackrunner's parent; it ends once rackrunner is ready.
    std::string script = "\"" RACKRUNNER_PATH "\" --juce-fx \"" + run.jobPath() + "\" --shm " + run.client.shmName()
        + " --parent $$ 2>\"" + run.logPath() + "\" & echo $! >\"" + pidFile + "\"; sleep 1";
    auto parent = platform::ChildProcess::start("/bin/sh", { "-c", script }, {}, error);
    ASSERT_TRUE(parent) << error;
    ASSERT_TRUE(run.client.waitReady(20000)) << run.client.errorText() << "\n" << run.log();
    ASSERT_EQ(parent->waitForExit(10000), 0);

    auto bridgePid = static_cast<std::uint32_t>(std::stoul(fixtures::readText(pidFile)));
    std::int64_t deadline = platform::monotonicNs() + 10'000'000'000;
    while (platform::processAlive(bridgePid) && platform::monotonicNs() < deadline)
        platform::sleepMs(10);
    EXPECT_FALSE(platform::processAlive(bridgePid));
    std::string log = run.log();
    auto gone = log.find("[JuceFxLoop] parent gone — exiting\n");
    EXPECT_NE(gone, std::string::npos) << log;
    EXPECT_NE(log.find("[JuceFxLoop] exit processed=0\n", gone), std::string::npos) << log;
}

} // namespace
