#include "BridgeRun.h"

#include "tidewell/FxBlockPump.h"

#include "engine/src/fx/FxChannel.h"

#include "rackrunner/exchange/FxExchangeBlock.h"
#include "rackrunner/exchange/FxProtocol.h"
#include "rackrunner/exchange/FxTransportBlock.h"

#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/ProcessWatch.h"
#include "platform/SharedMemory.h"

#include <fstream>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace tidewell;

using fixtures::BridgeRun;

namespace {

// GoogleTest builds a new fixture object for each test, so each body runs with its own TempHome,
// made before it starts and destroyed after it ends.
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
    // Vector equality compares length and every sample without a tolerance, so a gain of 0.9999 or
    // a shift by one sample fails here.
    EXPECT_EQ(outLeft, left);
    EXPECT_EQ(outRight, right);
    // The progress report follows the block it counts, so it may come a moment later.
    std::int64_t deadline = platform::monotonicNs() + 5'000'000'000;
    // The target is 128 * 300 = 38400 frames. The count moves on only when pollReports() reads new
    // reports, so the loop has to poll as well as sleep. The deadline turns a lost report into a
    // failed check below instead of a hang.
    while (run.client.progressFrames() != 128u * 300 && platform::monotonicNs() < deadline) {
        platform::sleepMs(1);
        run.client.pollReports();
    }
    EXPECT_EQ(run.client.progressFrames(), 128u * 300);
    EXPECT_EQ(run.stop(), 0);
    // This count is in blocks, unlike the frame count above: 38400 frames / 128 per block = 300.
    EXPECT_NE(run.log().find("[JuceFxLoop] exit processed=300\n"), std::string::npos) << run.log();
}

TEST_F(Bridge, ChildInfoFollowsTheChildFromStartToStop)
{
    BridgeRun run;
    EXPECT_FALSE(run.client.child().started);
    EXPECT_FALSE(run.client.ready());
    ASSERT_TRUE(run.start({})) << run.client.errorText() << "\n" << run.log();
    EXPECT_TRUE(run.client.ready());
    const ChildInfo running = run.client.child();
    EXPECT_TRUE(running.started);
    EXPECT_TRUE(running.running);
    EXPECT_NE(running.pid, 0u);
    EXPECT_FALSE(running.exitCode.has_value());
    EXPECT_TRUE(running.exitText.empty());
    EXPECT_EQ(run.stop(), 0);
    const ChildInfo ended = run.client.child(1000);
    EXPECT_FALSE(ended.running);
    EXPECT_EQ(ended.exitCode, 0);
    EXPECT_EQ(ended.exitText, "rackrunner exited with code 0");
    EXPECT_NE(ended.logTail.find("[JuceFxLoop] exit processed=0"), std::string::npos) << ended.logTail;
}

#ifndef _WIN32
// A bridge killed with a block owed leaves its state word at "ready": the
// real-time pull tells it from a late one by its heartbeat, which stands still.
TEST_F(Bridge, TheRealTimePullSaysWhenTheBridgeIsGone)
{
    BridgeRun run;
    ASSERT_TRUE(run.start({})) << run.client.errorText() << "\n" << run.log();
    std::vector<float> left(256, 0.5f), right(256, -0.5f);
    auto pullWithin = [&](int ms) {
        const std::int64_t deadline = platform::monotonicNs() + std::int64_t { ms } * 1'000'000;
        FxBridgeClient::TryPull result = FxBridgeClient::TryPull::notYet;
        while (result == FxBridgeClient::TryPull::notYet && platform::monotonicNs() < deadline) {
            result = run.client.pullNow(left.data(), right.data());
            platform::sleepMs(1);
        }
        return result;
    };
    ASSERT_TRUE(run.client.pushNow(left.data(), right.data()));
    ASSERT_EQ(pullWithin(5000), FxBridgeClient::TryPull::block);

    ASSERT_EQ(::kill(static_cast<pid_t>(run.client.child().pid), SIGKILL), 0);
    ASSERT_TRUE(fixtures::waitFor([&] { return !run.client.child().running; }, 5000));
    ASSERT_TRUE(run.client.pushNow(left.data(), right.data()));
    EXPECT_EQ(pullWithin(10000), FxBridgeClient::TryPull::failed);
}
#endif

// The client writes each pushed block's transport beside it, moved on block by
// block until the engine gives another; an engine that does not announce it
// names no transport block in the job and creates none.
TEST_F(Bridge, AnAnnouncedTransportGoesWithEachBlockAndOnlyThen)
{
    for (bool announced : { true, false }) {
        FxBridgeClient::Settings settings;
        settings.blockSize = 240;
        if (announced)
            settings.transport = transportAt(120.0, 3, 4);
        BridgeRun run(settings);
        ASSERT_TRUE(run.start({})) << run.client.errorText() << "\n" << run.log();
        const std::string job = fixtures::readText(run.jobPath());
        const std::string transportName = run.client.shmName() + std::string(fxprotocol::kTransportBlockSuffix);
        auto view = platform::SharedMemory::openExisting(transportName, sizeof(FxTransportBlock));
        EXPECT_EQ(job.find(fxprotocol::kJobTransportBlock) != std::string::npos, announced) << job;
        EXPECT_EQ(view != nullptr, announced);
        EXPECT_EQ(run.client.setTransport(transportAt(90.0)), announced);

        std::vector<float> left(240), right(240);
        for (int i = 0; i < 3; ++i) {
            if (i == 2 && announced) {
                Transport jump = transportAt(60.0);
                jump.position_samples = 96000;
                jump.position_quarters = 32.0;
                ASSERT_TRUE(run.client.setTransport(jump));
            }
            ASSERT_TRUE(FxBlockPump(run.client).push(left.data(), right.data())) << run.client.errorText();
            ASSERT_TRUE(FxBlockPump(run.client).pull(left.data(), right.data())) << run.client.errorText();
        }
        if (!announced)
            continue;
        auto& transport = *static_cast<FxTransportBlock*>(view->data());
        EXPECT_EQ(shared::loadAcquire(transport.magic), FxTransportBlock::kMagic);
        // 90 BPM from the second setTransport, then moved on by 240 frames at 48 kHz.
        EXPECT_EQ(transport.records[0].tempo, 90.0);
        EXPECT_EQ(transport.records[0].positionSamples, 0);
        EXPECT_EQ(transport.records[1].positionSamples, 240);
        EXPECT_DOUBLE_EQ(transport.records[1].positionQuarters, 240.0 / 48000.0 * 90.0 / 60.0);
        EXPECT_EQ(transport.records[1].flags, TransportRecord::kPlaying);
        EXPECT_EQ(transport.records[2].tempo, 60.0);
        EXPECT_EQ(transport.records[2].positionSamples, 96000);
        EXPECT_EQ(transport.records[2].positionQuarters, 32.0);
    }
}

TEST_F(Bridge, OnlyAWholeSampleRateOpensTheChannel)
{
    // The block and the job carry whole hertz.
    for (double rate : { 0.0, -48000.0, 44100.5, 1e12 }) {
        FxBridgeClient client;
        FxBridgeClient::Settings settings;
        settings.sampleRate = rate;
        EXPECT_FALSE(client.open(settings)) << rate;
        EXPECT_EQ(client.error(), FxBridgeClient::Error::badArgument) << rate;
    }
    FxBridgeClient client;
    FxBridgeClient::Settings settings;
    settings.sampleRate = 44100.0;
    EXPECT_TRUE(client.open(settings)) << client.errorText();
    EXPECT_EQ(client.sampleRate(), 44100.0);
}

TEST_F(Bridge, CountersStartingNearTheWrapKeepWorking)
{
    FxBridgeClient::Settings settings;
    settings.blockSize = 64;
    // The counter is 32 bits wide, so it goes 0xFFFFFFFE, 0xFFFFFFFF, 0 within the first few of
    // the 40 blocks. Code that compares counters with a plain less-than, instead of by their
    // difference, would stall or drop blocks at that point.
    settings.firstCounter = 0xFFFFFFFEu;
    BridgeRun run(settings);
    ASSERT_TRUE(run.start({})) << run.client.errorText() << "\n" << run.log();
    // The two channels carry different signals, so swapped or duplicated channels would fail the
    // comparisons.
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
    // The client only opens the block here. Rackrunner is launched further down, which leaves time
    // to clear the run flag before the process can look at it.
    ASSERT_TRUE(run.client.open(run.settings));
    auto view = platform::SharedMemory::openExisting(run.client.shmName(), sizeof(FxExchangeBlock));
    ASSERT_TRUE(view);
    shared::storeRelease(static_cast<FxExchangeBlock*>(view->data())->runFlag, 0);
    FxJobFile job;
    std::string error;
    ASSERT_TRUE(job.writeTo(run.jobPath(), error));
    // This call returns with an exit code and the log, so the run must end by itself. If the zero
    // flag were ignored, nothing in this test would tell the loop to stop.
    auto result = fixtures::runRackrunner({ "--juce-fx", run.jobPath(), "--shm", run.client.shmName() });
    EXPECT_EQ(result.exitCode, 0);
    auto ready = result.log.find("[JuceFxLoop] ready\n");
    auto exit = result.log.find("[JuceFxLoop] exit processed=0\n");
    EXPECT_NE(ready, std::string::npos) << result.log;
    EXPECT_NE(exit, std::string::npos) << result.log;
    // Both lines are required and in this order: the bridge still reports ready, then leaves its
    // loop with no block processed.
    EXPECT_LT(ready, exit);
    EXPECT_EQ(static_cast<FxExchangeBlock*>(view->data())->bridgeState, 0u);
}

// A block made by hand, for the start-up failures the client never produces.
struct RawBlock {
    // The slot counts are parameters so that one of them can be wrong while the rest of the block
    // is valid.
    explicit RawBlock(std::uint32_t inSlots, std::uint32_t outSlots, bool withMagic)
        : name(fixtures::uniqueShmName("raw"))
        , memory(platform::SharedMemory::createOrOpen(name, sizeof(FxExchangeBlock)))
    {
        auto* block = static_cast<FxExchangeBlock*>(memory->data());
        block->inSlotCount = inSlots;
        block->outSlotCount = outSlots;
        block->runFlag = 1;
        // The magic goes in last, with a release store. A reader that acquires it then also sees
        // the slot counts and run flag written before it.
        if (withMagic)
            shared::storeRelease(block->magic, FxExchangeBlock::kMagic);
    }
    // Must stay declared before memory: members are initialised in declaration order, and memory
    // is created from this name.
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
        { { "--juce-fx", dir.path().string(), "--shm", missing }, 1, "[JuceFxLoop] cannot read job file\n" },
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

// The process named by --parent has to end while the bridge is running, so the test launches both
// itself and passes the pid along. Nothing clears the run flag before the checks, which leaves the
// parent's end as the reason to exit.
TEST_F(Bridge, ParentDeathEndsTheBridge)
{
    BridgeRun run;
    ASSERT_TRUE(run.client.open(run.settings));
    FxJobFile job;
    std::string error;
    ASSERT_TRUE(job.writeTo(run.jobPath(), error));
#ifdef _WIN32
    // No shell: the parent is a stand-in program, ended once rackrunner is ready.
    auto parent = platform::ChildProcess::start(fixtures::standInPath(), { "sleep", "60000" }, {}, error);
    ASSERT_TRUE(parent) << error;
    auto bridge = platform::ChildProcess::start(RACKRUNNER_PATH,
        { "--juce-fx", run.jobPath(), "--shm", run.client.shmName(), "--parent", std::to_string(parent->pid()) },
        { "", run.logPath() }, error);
    ASSERT_TRUE(bridge) << error;
    ASSERT_TRUE(run.client.waitReady(20000)) << run.client.errorText() << "\n" << run.log();
    parent->kill();
    const std::uint32_t bridgePid = bridge->pid();
#else
    std::string pidFile = run.dir.file("rackrunner.pid");
    // The shell is rackrunner's parent; it ends once rackrunner is ready.
    std::string script = "\"" RACKRUNNER_PATH "\" --juce-fx \"" + run.jobPath() + "\" --shm " + run.client.shmName()
        + " --parent $$ 2>\"" + run.logPath() + "\" & echo $! >\"" + pidFile + "\"; sleep 1";
    auto parent = platform::ChildProcess::start("/bin/sh", { "-c", script }, {}, error);
    ASSERT_TRUE(parent) << error;
    ASSERT_TRUE(run.client.waitReady(20000)) << run.client.errorText() << "\n" << run.log();
    // Once the shell has exited, the pid file is complete, because the echo that writes it runs
    // before the sleep.
    ASSERT_EQ(parent->waitForExit(10000), 0);

    auto bridgePid = static_cast<std::uint32_t>(std::stoul(fixtures::readText(pidFile)));
#endif
    std::int64_t deadline = platform::monotonicNs() + 10'000'000'000;
    while (platform::processAlive(bridgePid) && platform::monotonicNs() < deadline)
        platform::sleepMs(10);
    EXPECT_FALSE(platform::processAlive(bridgePid));
    std::string log = run.log();
    auto gone = log.find("[JuceFxLoop] parent gone — exiting\n");
    EXPECT_NE(gone, std::string::npos) << log;
    // The search starts at the "parent gone" line, so the exit line has to follow it. If that line
    // is missing, gone is npos and this search fails too.
    EXPECT_NE(log.find("[JuceFxLoop] exit processed=0\n", gone), std::string::npos) << log;
}

} // namespace

namespace {

// The reference points into the mapping, so it must not be used after memory has been destroyed.
FxExchangeBlock& viewOf(const std::unique_ptr<platform::SharedMemory>& memory)
{
    return *static_cast<FxExchangeBlock*>(memory->data());
}

// Moves on by one character after a hit, so overlapping hits count as well: "aa" is found twice in
// "aaa".
int countOf(const std::string& text, const std::string& needle)
{
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

TEST_F(Bridge, StatisticsLineComesEveryHundredPasses)
{
    FxBridgeClient::Settings settings;
    settings.blockSize = 32;
    BridgeRun run(settings);
    ASSERT_TRUE(run.start({})) << run.client.errorText();
    std::vector<float> left(32, 0.25f), right(32, -0.25f), outLeft(32), outRight(32);
    FxBlockPump pump(run.client);
    // One block at a time, so every block is one processing pass.
    for (int i = 0; i < 250; ++i)
        ASSERT_TRUE(pump.push(left.data(), right.data()) && pump.pull(outLeft.data(), outRight.data()));
    EXPECT_EQ(run.stop(), 0);
    std::string log = run.log();
    EXPECT_EQ(countOf(log, "[JuceFxPerf] iter="), 2) << log;
    EXPECT_NE(log.find("[JuceFxPerf] iter=100 procN=100 procAvg="), std::string::npos) << log;
    EXPECT_NE(log.find("[JuceFxPerf] iter=200 procN=100 procAvg="), std::string::npos) << log;
    EXPECT_NE(log.find(" takeAvg=1 procBlocks=200 rate="), std::string::npos) << log;
}

TEST_F(Bridge, SampleRateChangeRepreparesAndOversizedBlockWordsAreRefused)
{
    FxBridgeClient::Settings settings;
    settings.blockSize = 64;
    BridgeRun run(settings);
    ASSERT_TRUE(run.start({})) << run.client.errorText();
    auto memory = platform::SharedMemory::openExisting(run.client.shmName(), sizeof(FxExchangeBlock));
    ASSERT_TRUE(memory);
    FxExchangeBlock& view = viewOf(memory);
    // Read after start-up, so the reports published while starting do not count towards the
    // difference checked at the end.
    std::uint32_t reportsBefore = shared::loadAcquire(view.reportCount);

    // 300 lies outside 1..256, so the block size stays 64, while the valid new rate still has to
    // take effect. The refusal must be logged once, not again for each block that follows.
    shared::storeRelease(view.blockSize, 300);
    shared::storeRelease(view.sampleRate, 44100);
    std::vector<float> left = fixtures::noise(64 * 20, 4, 1.0f), right = left, outLeft, outRight;
    ASSERT_TRUE(run.process(left, right, outLeft, outRight)) << run.client.errorText();
    EXPECT_EQ(outLeft, left) << "blocks keep their size when the new word is refused";
    EXPECT_EQ(run.stop(), 0);

    std::string log = run.log();
    EXPECT_EQ(countOf(log, "[JuceFxLoop] blockSize=300 refused (1..256), keeping 64\n"), 1) << log;
    EXPECT_NE(log.find("[JuceFxLoop] re-prepared sr=44100 block=64 latency=0\n"), std::string::npos) << log;
    EXPECT_EQ(countOf(log, "re-prepared"), 1) << log;
    // The re-prepare published the latency report again before the progress reports.
    EXPECT_GT(shared::loadAcquire(view.reportCount) - reportsBefore, 20u);
}

TEST_F(Bridge, CrashLineCarriesTheLogPrefix)
{
    BridgeRun run;
    ASSERT_TRUE(run.start({})) << run.client.errorText();
#ifdef _WIN32
    // No signals: a thread started in rackrunner at an address that is no
    // code faults there, as a plug-in's bad call would.
    HANDLE process = OpenProcess(
        PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION | PROCESS_VM_WRITE | PROCESS_VM_READ,
        FALSE, run.client.child().pid);
    ASSERT_NE(process, nullptr) << GetLastError();
    HANDLE thread = CreateRemoteThread(
        process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(std::uintptr_t { 16 }), nullptr, 0, nullptr);
    EXPECT_NE(thread, nullptr) << GetLastError();
    if (thread != nullptr)
        CloseHandle(thread);
    CloseHandle(process);
    // The fault ends it; stop() now could win the race and end it cleanly.
    EXPECT_EQ(supervisorOf(run.client).waitForExit(5000), static_cast<int>(0xc0000005));
    run.client.stop(5000);
#else
    // The block name is unique, so the process whose command line names it is ours.
    std::string error;
    auto killer = platform::ChildProcess::start(
        "/bin/sh", { "-c", "pkill -SEGV -f -- '--shm " + run.client.shmName() + "( |$)'" }, {}, error);
    ASSERT_TRUE(killer) << error;
    EXPECT_EQ(killer->waitForExit(5000), 0);
    EXPECT_EQ(run.client.stop(5000), 128 + 11);
#endif
    std::string log = run.log();
    EXPECT_TRUE(log.find("] [CRASH] rackrunner exception code=0xc0000005 addr=0x") != std::string::npos) << log;
    EXPECT_EQ(countOf(log, "[CRASH]"), 1) << log;
}

} // namespace
