// The real rackrunner process against an engine that breaks the exchange
// block's rules: impossible ring counters, refused block sizes, and the
// scheduling of the threads it starts.
#include "BridgeRun.h"

#include "rackrunner/exchange/FxExchangeBlock.h"

#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/ProcessWatch.h"
#include "platform/SharedMemory.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/ProcessCpu.h"
#else
#include <dirent.h>
#include <sched.h>
#include <signal.h>
#endif

using namespace tidewell;

using fixtures::BridgeRun;

namespace {

int countOf(const std::string& text, const std::string& needle)
{
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

#ifdef _WIN32
/// The rackrunner process of `run`.
int bridgePid(BridgeRun& run) { return static_cast<int>(run.client.child().pid); }

/// Nanoseconds the process `pid` has run: Windows shows no thread's own time
/// to another process this simply, and a loop that spins uses a core either way.
std::int64_t threadCpuNs(int pid, int)
{
    auto seconds = platform::processCpuSeconds(static_cast<std::uint32_t>(pid));
    return seconds ? static_cast<std::int64_t>(*seconds * 1e9) : -1;
}
#else
std::vector<int> numericEntries(const std::string& folder)
{
    std::vector<int> numbers;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return numbers;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        long value = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == 0)
            numbers.push_back(static_cast<int>(value));
    }
    closedir(dir);
    return numbers;
}

/// The rackrunner process whose command line names the block `shmName`; 0 if none.
int bridgePid(const std::string& shmName)
{
    const std::string wanted = std::string("--shm") + '\0' + shmName + '\0';
    for (int pid : numericEntries("/proc")) {
        std::string commandLine = fixtures::readText("/proc/" + std::to_string(pid) + "/cmdline");
        if (commandLine.find(wanted) != std::string::npos)
            return pid;
    }
    return 0;
}

/// Nanoseconds the thread `tid` of `pid` has run, from its schedstat.
std::int64_t threadCpuNs(int pid, int tid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
    std::int64_t ns = -1;
    file >> ns;
    return ns;
}

/// The rackrunner process of `run`.
int bridgePid(BridgeRun& run) { return bridgePid(run.client.shmName()); }
#endif

/// A second view of the client's block, for writing what no client would.
class HostileEngine {
public:
    explicit HostileEngine(const std::string& shmName)
        : memory(platform::SharedMemory::openExisting(shmName, sizeof(FxExchangeBlock)))
    { }

    bool mapped() const { return memory != nullptr; }
    FxExchangeBlock& view() { return *static_cast<FxExchangeBlock*>(memory->data()); }
    std::uint32_t load(std::uint32_t FxExchangeBlock::*word) { return shared::loadAcquire(view().*word); }
    void store(std::uint32_t FxExchangeBlock::*word, std::uint32_t value) { shared::storeRelease(view().*word, value); }

private:
    std::unique_ptr<platform::SharedMemory> memory;
};

class BridgeProtocol : public ::testing::Test {
protected:
    fixtures::TempHome home;
};

struct RingCase {
    const char* what;
    std::uint32_t inAhead; // inWrite − inRead as the engine writes it
    std::uint32_t outBehind; // outWrite − outRead as the engine writes it
    const char* line;
};

class ImpossibleRingCounters : public BridgeProtocol, public ::testing::WithParamInterface<RingCase> { };

TEST_P(ImpossibleRingCounters, TakeNothingWithoutSpinningAndTheBridgeRecovers)
{
    const RingCase& c = GetParam();
    FxBridgeClient::Settings settings;
    settings.blockSize = 64;
    BridgeRun run(settings);
    ASSERT_TRUE(run.start({})) << run.client.errorText() << "\n" << run.log();
    HostileEngine engine(run.client.shmName());
    ASSERT_TRUE(engine.mapped());
    int pid = bridgePid(run);
    ASSERT_NE(pid, 0);
    auto left = fixtures::noise(64 * 16, 7, 1.0f), right = fixtures::noise(64 * 16, 8, 1.0f);
    std::vector<float> outLeft, outRight;
    ASSERT_TRUE(run.process(left, right, outLeft, outRight)) << run.client.errorText();

    const std::uint32_t inWrite = engine.load(&FxExchangeBlock::inWrite);
    const std::uint32_t outRead = engine.load(&FxExchangeBlock::outRead);
    const std::uint32_t outWrite = engine.load(&FxExchangeBlock::outWrite);
    const std::uint32_t reports = engine.load(&FxExchangeBlock::reportCount);
    ASSERT_EQ(outWrite, outRead) << "the client left nothing in flight";
    // The output counter first, so no pass sees the input with a sane output ring.
    engine.store(&FxExchangeBlock::outRead, outWrite - c.outBehind);
    engine.store(&FxExchangeBlock::inWrite, inWrite + c.inAhead);

    std::int64_t cpuBefore = threadCpuNs(pid, pid);
    std::int64_t wallBefore = platform::monotonicNs();
    platform::sleepMs(400);
    std::int64_t cpu = threadCpuNs(pid, pid) - cpuBefore;
    std::int64_t wall = platform::monotonicNs() - wallBefore;
    EXPECT_EQ(engine.load(&FxExchangeBlock::inRead), inWrite);
    EXPECT_EQ(engine.load(&FxExchangeBlock::outWrite), outWrite);
    EXPECT_EQ(engine.load(&FxExchangeBlock::reportCount), reports);
    // A loop that waits as for a full ring uses a few per cent of a core; one
    // that spins uses all of it.
    EXPECT_LT(cpu, wall / 4) << "loop thread ran " << cpu << " ns in " << wall << " ns";

    engine.store(&FxExchangeBlock::inWrite, inWrite);
    engine.store(&FxExchangeBlock::outRead, outRead);
    if (engine.load(&FxExchangeBlock::inRead) == inWrite && engine.load(&FxExchangeBlock::outWrite) == outWrite) {
        ASSERT_TRUE(run.process(left, right, outLeft, outRight)) << run.client.errorText();
        EXPECT_EQ(outLeft, left);
        EXPECT_EQ(outRight, right);
    }
    EXPECT_EQ(run.stop(), 0);
    std::string log = run.log();
    EXPECT_EQ(countOf(log, "[JuceFxLoop] ring counters out of range: "), 1) << log;
    EXPECT_NE(log.find(std::string("[JuceFxLoop] ring counters out of range: ") + c.line
                  + " — taking nothing until they are sane\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("[JuceFxLoop] ring counters out of range on "), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Table, ImpossibleRingCounters,
    ::testing::Values(RingCase { "OutReadRanBackwards", 2, 20, "input fill=2 output fill=20" },
        RingCase { "OutReadRanAhead", 2, 0u - 3u, "input fill=2 output fill=4294967293" },
        RingCase { "InWriteRanBackwards", 0u - 2u, 0, "input fill=4294967294 output fill=0" },
        RingCase { "InWriteFarAheadAndOutReadBackwards", 0x40000000, 1000, "input fill=1073741824 output fill=1000" }),
    [](const auto& info) { return std::string(info.param.what); });

struct OverrunCase {
    const char* what;
    std::uint32_t fill; // inWrite − inRead as the engine leaves it
};

class InputRingOverrun : public BridgeProtocol, public ::testing::WithParamInterface<OverrunCase> { };

// An engine that wrote more blocks than the ring holds: the oldest were
// written over, and the bridge takes the four the ring still holds, in
// order, then goes on as before.
TEST_P(InputRingOverrun, TakesTheFourBlocksTheRingHoldsInOrder)
{
    constexpr std::uint32_t kFrames = 64;
    const std::uint32_t fill = GetParam().fill;
    FxBridgeClient::Settings settings;
    settings.blockSize = kFrames;
    BridgeRun run(settings);
    ASSERT_TRUE(run.start({})) << run.client.errorText() << "\n" << run.log();
    HostileEngine engine(run.client.shmName());
    ASSERT_TRUE(engine.mapped());
    FxExchangeBlock& view = engine.view();
    const std::uint32_t inWrite = engine.load(&FxExchangeBlock::inWrite);
    const std::uint32_t outWrite = engine.load(&FxExchangeBlock::outWrite);
    ASSERT_EQ(engine.load(&FxExchangeBlock::inRead), inWrite);
    ASSERT_EQ(engine.load(&FxExchangeBlock::outRead), outWrite);

    // Block v holds v + c / 2 + frame / 1024 in channel c; the writes of the
    // blocks before the last four went to the same slots and are gone.
    auto sample = [](std::uint32_t block, int channel, std::uint32_t frame) {
        return static_cast<float>(block % 4096) + 0.5f * static_cast<float>(channel)
            + static_cast<float>(frame) / 1024.0f;
    };
    for (std::uint32_t v = inWrite + fill - 4; v != inWrite + fill; ++v) {
        for (int c = 0; c < 2; ++c) {
            for (std::uint32_t f = 0; f < kFrames; ++f)
                view.inputSlot(c, v)[f] = sample(v, c, f);
        }
    }
    engine.store(&FxExchangeBlock::inWrite, inWrite + fill);
    ASSERT_TRUE(fixtures::waitFor([&] { return engine.load(&FxExchangeBlock::outWrite) == outWrite + 4; }, 5000))
        << "outWrite moved by " << engine.load(&FxExchangeBlock::outWrite) - outWrite << "\n"
        << run.log();
    EXPECT_EQ(engine.load(&FxExchangeBlock::inRead), inWrite + fill);
    for (std::uint32_t k = 0; k < 4; ++k) {
        std::uint32_t v = inWrite + fill - 4 + k;
        for (int c = 0; c < 2; ++c) {
            for (std::uint32_t f = 0; f < kFrames; ++f)
                ASSERT_EQ(view.outputSlot(c, outWrite + k)[f], sample(v, c, f)) << "output " << k << " channel " << c;
        }
    }

    // Within the rules again: the next block goes through.
    engine.store(&FxExchangeBlock::outRead, outWrite + 4);
    const std::uint32_t next = inWrite + fill;
    for (int c = 0; c < 2; ++c) {
        for (std::uint32_t f = 0; f < kFrames; ++f)
            view.inputSlot(c, next)[f] = sample(next, c, f);
    }
    engine.store(&FxExchangeBlock::inWrite, next + 1);
    ASSERT_TRUE(fixtures::waitFor([&] { return engine.load(&FxExchangeBlock::outWrite) == outWrite + 5; }, 5000))
        << run.log();
    EXPECT_EQ(view.outputSlot(1, outWrite + 4)[7], sample(next, 1, 7));
    engine.store(&FxExchangeBlock::outRead, outWrite + 5);

    EXPECT_EQ(run.stop(), 0);
    std::string log = run.log();
    std::string overrun = "[JuceFxLoop] input ring overrun: input fill=" + std::to_string(fill) + ", "
        + std::to_string(fill - 4) + " written over — taking the 4 the ring holds\n";
    EXPECT_EQ(countOf(log, "[JuceFxLoop] input ring overrun: "), 1) << log;
    EXPECT_NE(log.find(overrun), std::string::npos) << log;
    EXPECT_NE(
        log.find("[JuceFxLoop] input ring overrun on 1 passes, " + std::to_string(fill - 4) + " blocks written over\n"),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("[JuceFxLoop] ring counters out of range"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Table, InputRingOverrun,
    ::testing::Values(
        OverrunCase { "OneBlock", 5 }, OverrunCase { "FourBlocks", 8 }, OverrunCase { "FarAhead", 1'000'000 }),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(BridgeProtocol, EachRefusedBlockSizeIsLoggedOnce)
{
    FxBridgeClient::Settings settings;
    settings.blockSize = 64;
    BridgeRun run(settings);
    ASSERT_TRUE(run.client.open(settings)) << run.client.errorText();
    HostileEngine engine(run.client.shmName());
    ASSERT_TRUE(engine.mapped());
    // Refused at start-up (the job's 64 stays), then seen again by every pass.
    engine.store(&FxExchangeBlock::blockSize, 300);
    FxBridgeClient::Launch launch;
    launch.rackrunnerPath = RACKRUNNER_PATH;
    launch.jobPath = run.jobPath();
    launch.logPath = run.logPath();
    ASSERT_TRUE(run.client.launch({}, launch)) << run.client.errorText() << "\n" << run.log();
    auto left = fixtures::noise(64 * 20, 5, 1.0f), right = left;
    std::vector<float> outLeft, outRight;
    ASSERT_TRUE(run.process(left, right, outLeft, outRight)) << run.client.errorText();
    // A zero while running is refused as well, since the sample rate word is set.
    engine.store(&FxExchangeBlock::blockSize, 0);
    ASSERT_TRUE(run.process(left, right, outLeft, outRight)) << run.client.errorText();
    EXPECT_EQ(outLeft, left);
    EXPECT_EQ(run.stop(), 0);

    std::string log = run.log();
    EXPECT_EQ(countOf(log, "[JuceFxLoop] blockSize=300 refused (1..256), keeping 64\n"), 1) << log;
    EXPECT_EQ(countOf(log, "[JuceFxLoop] blockSize=0 refused (1..256), keeping 64\n"), 1) << log;
    EXPECT_NE(log.find("[JuceFxLoop] prepared sr=48000 block=64 "), std::string::npos) << log;
    EXPECT_EQ(countOf(log, "re-prepared"), 0) << log;
}

#ifndef _WIN32
// POSIX only: real-time scheduling classes, /proc, and signals that stop a process.
TEST_F(BridgeProtocol, OnlyTheLoopThreadRunsRealTime)
{
    BridgeRun run;
    ASSERT_TRUE(run.start({})) << run.client.errorText() << "\n" << run.log();
    int pid = bridgePid(run.client.shmName());
    ASSERT_NE(pid, 0);
    if (sched_getscheduler(pid) != SCHED_FIFO) {
        run.stop();
        GTEST_SKIP() << "this machine refuses SCHED_FIFO to rackrunner:\n" << run.log();
    }
    // The heartbeat and control threads start right after "ready"; they lower
    // themselves first thing, so wait until every thread has done so or a
    // deadline passes.
    auto realTimeThreads = [pid] {
        std::vector<int> raised;
        for (int tid : numericEntries("/proc/" + std::to_string(pid) + "/task")) {
            int policy = sched_getscheduler(tid);
            if (tid != pid && (policy == SCHED_FIFO || policy == SCHED_RR))
                raised.push_back(tid);
        }
        return raised;
    };
    std::vector<int> raised = realTimeThreads();
    for (std::int64_t deadline = platform::monotonicNs() + 2'000'000'000;
         !raised.empty() && platform::monotonicNs() < deadline; raised = realTimeThreads())
        platform::sleepMs(10);
    EXPECT_TRUE(raised.empty()) << raised.size() << " threads besides the loop run real-time, first tid "
                                << (raised.empty() ? 0 : raised.front());
    EXPECT_GE(numericEntries("/proc/" + std::to_string(pid) + "/task").size(), 4u)
        << "loop, GUI, heartbeat and control threads";
    EXPECT_TRUE(run.client.heartbeatAdvanced(1000));
    EXPECT_EQ(run.stop(), 0);
}

/// A new process that the system gives the id `pid`, through the pid
/// namespace's last-given id (root only); null when that cannot be arranged.
std::unique_ptr<platform::ChildProcess> processWithId(std::uint32_t pid)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        {
            std::ofstream lastPid("/proc/sys/kernel/ns_last_pid");
            if (!(lastPid << (pid - 1) << std::flush))
                return nullptr;
        }
        std::string error;
        auto child = platform::ChildProcess::start("/bin/sleep", { "30" }, {}, error);
        if (child && child->pid() == pid)
            return child;
    }
    return nullptr;
}

TEST_F(BridgeProtocol, AParentIdGivenToANewProcessIsNoParent)
{
    BridgeRun run;
    ASSERT_TRUE(run.client.open(run.settings));
    FxJobFile job;
    std::string error;
    ASSERT_TRUE(job.writeTo(run.jobPath(), error));
    std::string pidFile = run.dir.file("rackrunner.pid");
    std::string script = "\"" RACKRUNNER_PATH "\" --juce-fx \"" + run.jobPath() + "\" --shm " + run.client.shmName()
        + " --parent $$ 2>\"" + run.logPath() + "\" & echo $! >\"" + pidFile + "\"; wait";
    auto parent = platform::ChildProcess::start("/bin/sh", { "-c", script }, {}, error);
    ASSERT_TRUE(parent) << error;
    ASSERT_TRUE(run.client.waitReady(20000)) << run.client.errorText() << "\n" << run.log();
    auto bridge = static_cast<pid_t>(std::stoul(fixtures::readText(pidFile)));

    // While the bridge is held, its parent ends and a new process takes its id.
    ASSERT_EQ(::kill(bridge, SIGSTOP), 0);
    std::uint32_t parentPid = parent->pid();
    parent->kill();
    ASSERT_TRUE(parent->waitForExit(5000));
    auto impostor = processWithId(parentPid);
    ::kill(bridge, SIGCONT);
    if (!impostor) {
        run.stop();
        GTEST_SKIP() << "cannot hand pid " << parentPid << " to a new process here";
    }

    std::int64_t deadline = platform::monotonicNs() + 5'000'000'000;
    while (platform::processAlive(static_cast<std::uint32_t>(bridge)) && platform::monotonicNs() < deadline)
        platform::sleepMs(10);
    bool ended = !platform::processAlive(static_cast<std::uint32_t>(bridge));
    if (!ended)
        ::kill(bridge, SIGKILL);
    EXPECT_TRUE(ended) << "the bridge took the new process for its parent";
    EXPECT_NE(run.log().find("[JuceFxLoop] parent gone — exiting\n"), std::string::npos) << run.log();
}
#endif

// An engine whose cmdWrite runs far ahead of cmdRead (more than the ring
// holds): the control thread reads nothing, logs it once, and reads again
// once the counters are sane, instead of replaying stale records.
TEST_F(BridgeProtocol, CommandCountersFarApartAreNotReplayed)
{
    BridgeRun run;
    ASSERT_TRUE(run.start({})) << run.client.errorText() << "\n" << run.log();
    HostileEngine engine(run.client.shmName());
    ASSERT_TRUE(engine.mapped());
    const std::uint32_t read = engine.load(&FxExchangeBlock::cmdRead);
    FxCommand& record = engine.view().commandRecord(read);
    record = {};
    record.slot = 3;
    std::memcpy(record.name, "ed.show", 7);
    engine.store(&FxExchangeBlock::cmdWrite, read + 100000);
    const std::string line = "[JuceFxLoop] command counters out of range: cmdWrite=";
    std::int64_t deadline = platform::monotonicNs() + 5'000'000'000;
    while (run.log().find(line) == std::string::npos && platform::monotonicNs() < deadline)
        platform::sleepMs(5);
    platform::sleepMs(100);
    EXPECT_EQ(engine.load(&FxExchangeBlock::cmdRead), read) << "records were consumed";
    EXPECT_EQ(countOf(run.log(), line), 1) << run.log();
    EXPECT_EQ(countOf(run.log(), "[JuceFxLoop] ctrl ed.show"), 0) << run.log();

    engine.store(&FxExchangeBlock::cmdWrite, read + 1); // sane again: one record waits
    deadline = platform::monotonicNs() + 5'000'000'000;
    while (engine.load(&FxExchangeBlock::cmdRead) != read + 1 && platform::monotonicNs() < deadline)
        platform::sleepMs(2);
    EXPECT_EQ(engine.load(&FxExchangeBlock::cmdRead), read + 1);
    deadline = platform::monotonicNs() + 5'000'000'000;
    while (
        run.log().find("[JuceFxLoop] ctrl ed.show slot=3") == std::string::npos && platform::monotonicNs() < deadline)
        platform::sleepMs(5);
    EXPECT_NE(run.log().find("[JuceFxLoop] ctrl ed.show slot=3"), std::string::npos) << run.log();
    EXPECT_EQ(run.stop(), 0);
}

} // namespace
