#include "tidewell/FxBridgeClient.h"
#include "tidewell/FxBlockPump.h"
#include "platform/Clock.h"
#include "platform/SharedMemory.h"
#include "rackrunner/exchange/FxExchangeBlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include "PortableEnv.h"
#endif

using namespace tidewell;

namespace {

/// A stand-in for rackrunner on a thread of its own: it maps the block by its
/// name and follows the ring rules as the bridge does, multiplying the audio
/// by a gain.
class FakeBridge {
public:
    struct Behaviour {
        std::vector<FxReport> prepareReports { { 0, 0 } };
        bool takeAudio = true;
        bool takeCommands = true;
        bool beat = true;
        float gain = 2.0f;
    };

    FakeBridge(std::string shmName, Behaviour behaviour)
        : behaviour(std::move(behaviour))
        , thread([this, shmName] { run(shmName); })
    { }

    ~FakeBridge()
    {
        quit = true;
        thread.join();
    }

    void writeReport(FxReport report)
    {
        FxReport& record = block->reportRecord(block->reportCount);
        record = report;
        shared::publishIncrement(block->reportCount);
    }

    std::vector<FxCommand> commands()
    {
        std::lock_guard lock(mutex);
        return received;
    }

    void requestReports(std::vector<FxReport> reports)
    {
        std::lock_guard lock(mutex);
        pendingReports = std::move(reports);
    }

    FxExchangeBlock* block = nullptr;

private:
    void run(const std::string& shmName)
    {
        auto memory = platform::SharedMemory::openExisting(shmName, sizeof(FxExchangeBlock));
        if (!memory)
            return;
        block = static_cast<FxExchangeBlock*>(memory->data());
        while (shared::loadAcquire(block->magic) != FxExchangeBlock::kMagic && !quit)
            platform::sleepMs(1);
        for (const FxReport& report : behaviour.prepareReports)
            writeReport(report);
        shared::storeRelease(block->bridgeState, 1);
        std::int64_t nextBeat = platform::monotonicNs();
        while (!quit && shared::loadAcquire(block->runFlag) != 0) {
            if (behaviour.beat && platform::monotonicNs() >= nextBeat) {
                shared::storeRelease(block->heartbeat, block->heartbeat + 1);
                nextBeat += 100'000'000;
            }
            sendPendingReports();
            if (behaviour.takeAudio)
                moveAudio();
            if (behaviour.takeCommands)
                drainCommands();
            platform::sleepMs(1);
        }
        shared::storeRelease(block->bridgeState, 0);
    }

    void moveAudio()
    {
        const std::uint32_t avail = shared::loadAcquire(block->inWrite) - block->inRead;
        const std::uint32_t used = block->outWrite - shared::loadAcquire(block->outRead);
        const std::uint32_t n = std::min(avail, 4u);
        if (n == 0 || FxExchangeBlock::kOutSlots - used < n)
            return;
        for (std::uint32_t k = 0; k < n; ++k) {
            for (int c = 0; c < 2; ++c) {
                const float* in = block->inputSlot(c, block->inRead);
                float* out = block->outputSlot(c, block->outWrite);
                for (std::uint32_t i = 0; i < block->blockSize; ++i)
                    out[i] = in[i] * behaviour.gain;
            }
            shared::publishIncrement(block->inRead);
            shared::publishIncrement(block->outWrite);
            processed += block->blockSize;
            writeReport({ FxExchangeBlock::kProgressKey, static_cast<std::int32_t>(processed) });
        }
    }

    void drainCommands()
    {
        while (block->cmdRead < shared::loadAcquire(block->cmdWrite)) {
            std::lock_guard lock(mutex);
            received.push_back(block->commandRecord(block->cmdRead));
            shared::publishIncrement(block->cmdRead);
        }
    }

    void sendPendingReports()
    {
        std::lock_guard lock(mutex);
        for (const FxReport& report : pendingReports)
            writeReport(report);
        pendingReports.clear();
    }

    Behaviour behaviour;
    std::atomic<bool> quit { false };
    std::uint32_t processed = 0;
    std::mutex mutex;
    std::vector<FxCommand> received;
    std::vector<FxReport> pendingReports;
    std::thread thread;
};

FxBridgeClient::Settings quickSettings(std::uint32_t blockSize = 64, std::uint32_t firstCounter = 0)
{
    FxBridgeClient::Settings settings;
    settings.blockSize = blockSize;
    settings.firstCounter = firstCounter;
    settings.timeoutMs = 200;
    return settings;
}

std::vector<float> ramp(int frames, float start)
{
    std::vector<float> values(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        values[static_cast<std::size_t>(i)] = start + static_cast<float>(i) * 0.001f;
    return values;
}

struct StreamCase {
    const char* name;
    std::uint32_t firstCounter;
    int maxInFlight;
    int frames;
};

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
    const std::uint32_t blocks = (c.frames + 63) / 64;
    EXPECT_EQ(client.blocksInFlight(), 0u);
    EXPECT_EQ(bridge.block->inWrite, c.firstCounter + blocks);
    EXPECT_EQ(bridge.block->outRead, c.firstCounter + blocks);
    client.pollReports();
    EXPECT_EQ(client.progressFrames(), blocks * 64);
}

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
    std::uint32_t leastInFlight = 8;
    auto give = [&](float* left, float* right, int frames) {
        std::fill_n(left, frames, 0.25f);
        std::fill_n(right, frames, 0.25f);
        ++given;
        return true;
    };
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

    for (bool stopInput : { true, false }) {
        auto refuse = [](auto&&...) { return false; };
        bool stopped
            = stopInput ? client.processStream(64 * 4, refuse, take) : client.processStream(64 * 4, give, refuse);
        EXPECT_FALSE(stopped);
        EXPECT_EQ(client.error(), FxBridgeClient::Error::cancelled);
        while (client.blocksInFlight() != 0) {
            std::vector<float> l(64), r(64);
            ASSERT_TRUE(FxBlockPump(client).pull(l.data(), r.data())) << client.errorText();
        }
    }
}

TEST(FxBridgeClientTest, PushAndPullWrapTheCountersBlockByBlock)
{
    FxBridgeClient client;
    ASSERT_TRUE(client.open(quickSettings(32, 0xFFFFFFFEu)));
    FakeBridge bridge(client.shmName(), {});
    ASSERT_TRUE(client.waitReady(2000));
    // Eight blocks waiting at once is the most the output ring holds.
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 8; ++k) {
            const std::vector<float> l(32, static_cast<float>(round * 8 + k)), r(32, -1.0f);
            ASSERT_TRUE(FxBlockPump(client).push(l.data(), r.data())) << client.errorText();
        }
        EXPECT_EQ(client.blocksInFlight(), 8u);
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
    EXPECT_EQ(bridge.block->outRead, 0xFFFFFFFEu + 24u);
}

TEST(FxBridgeClientTest, TimesOutWhenNobodyAnswers)
{
    FxBridgeClient client;
    ASSERT_TRUE(client.open(quickSettings()));
    const std::int64_t start = platform::monotonicNs();
    EXPECT_FALSE(client.waitReady(150));
    EXPECT_EQ(client.error(), FxBridgeClient::Error::startTimeout);
    EXPECT_LT(platform::monotonicNs() - start, 2'000'000'000);

    // A bridge that is ready but never takes audio or commands.
    FakeBridge::Behaviour idle;
    idle.takeAudio = false;
    idle.takeCommands = false;
    FakeBridge bridge(client.shmName(), idle);
    ASSERT_TRUE(client.waitReady(2000));
    const std::vector<float> l(64), r(64);
    for (int k = 0; k < 4; ++k)
        ASSERT_TRUE(FxBlockPump(client).push(l.data(), r.data()));
    EXPECT_FALSE(FxBlockPump(client).push(l.data(), r.data()));
    EXPECT_EQ(client.error(), FxBridgeClient::Error::timeout);
    std::vector<float> outL(64), outR(64);
    EXPECT_FALSE(FxBlockPump(client).pull(outL.data(), outR.data()));
    EXPECT_EQ(client.error(), FxBridgeClient::Error::timeout);

    for (int k = 0; k < 8; ++k)
        ASSERT_TRUE(client.sendCommand(k, "ed.open", 0.0f));
    EXPECT_FALSE(client.sendCommand(8, "ed.open", 0.0f));
    EXPECT_EQ(client.error(), FxBridgeClient::Error::timeout);
}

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
    EXPECT_NE(other.shmName(), client.shmName());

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
    EXPECT_EQ(client.slotLatencies(), GetParam().latencies);
    int total = 0;
    for (int latency : GetParam().latencies)
        total += latency;
    EXPECT_EQ(client.totalLatency(), total);
    EXPECT_EQ(client.droppedReports(), GetParam().dropped);
}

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
    for (int k = 0; k < 20; ++k)
        ASSERT_TRUE(client.sendCommand(k, k % 2 ? "ed.show" : "ed.open", static_cast<float>(k) * 0.5f));
    const std::string sixteen = "abcdefghijklmnop";
    ASSERT_TRUE(client.sendCommand(3, sixteen, 1.0f));
    EXPECT_FALSE(client.sendCommand(3, sixteen + "q", 1.0f));
    EXPECT_FALSE(client.sendCommand(3, "", 1.0f));

    std::vector<FxCommand> got;
    for (int wait = 0; wait < 500 && got.size() < 21; ++wait, platform::sleepMs(2))
        got = bridge.commands();
    ASSERT_EQ(got.size(), 21u);
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(got[k].slot, k);
        EXPECT_STREQ(got[k].name, k % 2 ? "ed.show" : "ed.open");
        EXPECT_EQ(got[k].value, static_cast<float>(k) * 0.5f);
    }
    EXPECT_EQ(std::string(got[20].name, 16), sixteen);
}

TEST(FxBridgeClientTest, HeartbeatShowsWhetherTheBridgeLives)
{
    FxBridgeClient client;
    ASSERT_TRUE(client.open(quickSettings()));
    FakeBridge::Behaviour stalled;
    stalled.beat = false;
    {
        FakeBridge bridge(client.shmName(), stalled);
        ASSERT_TRUE(client.waitReady(2000));
        EXPECT_FALSE(client.heartbeatAdvanced(250));
    }
    FakeBridge bridge(client.shmName(), {});
    EXPECT_TRUE(client.heartbeatAdvanced(1000));
}

/// Child programs that behave like a broken rackrunner, as small shell scripts
/// (on Windows, the stand-in program running the given commands).
class FxBridgeClientChildTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::path(testing::TempDir())
            / ("fx-bridge-client-" + std::to_string(platform::monotonicNs()));
        std::filesystem::create_directories(folder);
    }

    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string script(const std::string& name, const std::string& body, [[maybe_unused]] const std::string& commands)
    {
#ifdef _WIN32
        return fixtures::standInProgram(folder, name, commands);
#endif
        const auto path = folder / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    }

    FxBridgeClient::Launch launchOf(const std::string& program, int readyTimeoutMs = 2000)
    {
        FxBridgeClient::Launch launch;
        launch.rackrunnerPath = program;
        launch.jobPath = (folder / "job.json").string();
        launch.logPath = (folder / "log.txt").string();
        launch.readyTimeoutMs = readyTimeoutMs;
        return launch;
    }

    std::string log() const
    {
        std::ifstream in(folder / "log.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path folder;
};

TEST_F(FxBridgeClientChildTest, ChildThatExitsEarlyIsReportedWithItsCode)
{
    FxBridgeClient client;
    ASSERT_TRUE(client.open(quickSettings()));
    const std::int64_t start = platform::monotonicNs();
    EXPECT_FALSE(
        client.launch({}, launchOf(script("exit2", "echo \"args: $*\" >&2\nexit 2", "args-to-stderr exit 2"), 10000)));
    EXPECT_LT(platform::monotonicNs() - start, 5'000'000'000);
    EXPECT_EQ(client.error(), FxBridgeClient::Error::childExited);
    EXPECT_EQ(client.exitCode(), 2);
    EXPECT_NE(client.errorText().find("code 2"), std::string::npos) << client.errorText();
    // The command line the bridge got, through the redirected error stream.
    const std::string expected
        = "args: --juce-fx " + (folder / "job.json").string() + " --shm " + client.shmName() + " --parent ";
    EXPECT_NE(log().find(expected), std::string::npos) << log();
}

TEST_F(FxBridgeClientChildTest, HungChildTimesOutAndIsKilled)
{
    FxBridgeClient client;
    ASSERT_TRUE(client.open(quickSettings()));
    EXPECT_FALSE(client.launch({}, launchOf(script("hang", "exec sleep 30", "sleep 30000"), 200)));
    EXPECT_EQ(client.error(), FxBridgeClient::Error::startTimeout);
    ASSERT_TRUE(client.exitCode().has_value()); // already killed and reaped
}

TEST_F(FxBridgeClientChildTest, ChildThatDiesWhileRunningEndsTheWait)
{
    FxBridgeClient client;
    auto settings = quickSettings();
    settings.timeoutMs = 20000;
    ASSERT_TRUE(client.open(settings));
    FakeBridge::Behaviour idle;
    idle.takeAudio = false;
    FakeBridge bridge(client.shmName(), idle); // answers the hand-shake for the script
    ASSERT_TRUE(client.launch({}, launchOf(script("dies", "sleep 0.3\nexit 3", "sleep 300 exit 3"))))
        << client.errorText();
    std::vector<float> l(64), r(64);
    ASSERT_TRUE(FxBlockPump(client).push(l.data(), r.data()));
    const std::int64_t start = platform::monotonicNs();
    EXPECT_FALSE(FxBlockPump(client).pull(l.data(), r.data()));
    EXPECT_LT(platform::monotonicNs() - start, 5'000'000'000);
    EXPECT_EQ(client.error(), FxBridgeClient::Error::childExited);
    EXPECT_EQ(client.exitCode(), 3);
}

TEST_F(FxBridgeClientChildTest, StopClearsRunFlagThenKillsAChildThatIgnoresIt)
{
    FxBridgeClient client;
    ASSERT_TRUE(client.open(quickSettings()));
    auto view = platform::SharedMemory::openExisting(client.shmName(), sizeof(FxExchangeBlock));
    auto* block = static_cast<FxExchangeBlock*>(view->data());
    shared::storeRelease(block->bridgeState, 1); // the script cannot answer itself
    ASSERT_TRUE(client.launch({}, launchOf(script("deaf", "exec sleep 30", "sleep 30000"))));
    const std::int64_t start = platform::monotonicNs();
    const auto code = client.stop(200);
    EXPECT_LT(platform::monotonicNs() - start, 4'000'000'000);
    EXPECT_EQ(block->runFlag, 0u);
    EXPECT_EQ(client.error(), FxBridgeClient::Error::killed);
    EXPECT_EQ(code, 128 + 9);
}

TEST_F(FxBridgeClientChildTest, StopReturnsTheExitCodeOfAChildThatObeys)
{
    FxBridgeClient client;
    ASSERT_TRUE(client.open(quickSettings()));
    auto view = platform::SharedMemory::openExisting(client.shmName(), sizeof(FxExchangeBlock));
    shared::storeRelease(static_cast<FxExchangeBlock*>(view->data())->bridgeState, 1);
    // Stops a moment after it is asked to: the script polls a file the test writes.
    const auto flag = folder / "stop";
    ASSERT_TRUE(client.launch({},
        launchOf(script("obeys", "while [ ! -e '" + flag.string() + "' ]; do sleep 0.02; done\nexit 0",
            "wait-file " + flag.string() + " exit 0"))));
    std::ofstream(flag) << "x";
    EXPECT_EQ(client.stop(3000), 0);
    EXPECT_EQ(client.error(), FxBridgeClient::Error::none);
}

TEST_F(FxBridgeClientChildTest, LaunchFailuresAreNamed)
{
    FxBridgeClient client;
    ASSERT_TRUE(client.open(quickSettings()));
    auto launch = launchOf((folder / "no-such-program").string());
    EXPECT_FALSE(client.launch({}, launch));
    EXPECT_EQ(client.error(), FxBridgeClient::Error::launchFailed);

    launch = launchOf(script("never-run", "exit 0", "exit 0"));
    launch.jobPath = (folder / "missing" / "job.json").string();
    EXPECT_FALSE(client.launch({}, launch));
    EXPECT_EQ(client.error(), FxBridgeClient::Error::jobNotWritten);
}

} // namespace

TEST(FxSlotStatusTest, EachSlotIsTakenFromTheJobAndTheBridgesOwnLines)
{
    using State = FxSlotStatus::State;
    FxJobFile job;
    job.chain.resize(12);
    for (std::size_t i = 0; i < job.chain.size(); ++i)
        job.chain[i].path = "/plugins/p" + std::to_string(i) + ".vst3";
    job.chain[1].bypass = true;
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
    EXPECT_EQ(unlogged[0].state, State::unconfirmed);
    EXPECT_FALSE(unlogged[0].failed());
    EXPECT_EQ(unlogged[2].state, State::notBuilt);
}
