// An effect chain whose rackrunner crashes or hangs, driven the way an audio
// callback drives it: the real-time calls keep answering within their bound,
// the chain comes back with the state of its latest capture, and a plug-in
// that fails every time is given up on after the relaunch limit.

#include "AgainPreset.h"
#include "PortableEnv.h"
#include "RecoveryChecks.h"
#include "TestEnvironment.h"

#include "common/Base64.h"
#include "platform/Clock.h"
#include "platform/ProcessWatch.h"
#include "platform/SharedMemory.h"
#include "tidewell/RecoveringFxBridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

using namespace tidewell;

namespace {

constexpr int kFrames = 256;
constexpr int kWaitUs = 2000;

std::string faultPlugin(const std::string& name)
{
    return std::string(TIDEWELL_VST3_TEST_PLUGIN_DIR) + "/" + name + ".vst3";
}

bool processAlive(std::uint32_t pid) { return pid != 0 && platform::processAlive(pid); }

bool blockExists(const std::string& shmName) { return platform::SharedMemory::openExisting(shmName, 1) != nullptr; }

/// Output levels of the blocks that came back, and how the calls went.
struct Played {
    std::vector<double> levels; ///< RMS of each block the chain gave back
    std::vector<double> awayLevels; ///< RMS of each block answered while it was away
    int awayBlocks = 0;
    fixtures::RealTimeCall calls;
};

class FxRecovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        again = fixtures::sdkPlugin("again.vst3");
        if (again.empty())
            GTEST_SKIP() << "again.vst3 not built; run scripts/build-sdk-plugins";
        fixtures::unsetEnv("TP_FAULT_MARKER");
    }
    void TearDown() override { fixtures::unsetEnv("TP_FAULT_MARKER"); }

    RecoveringFxBridge::Setup setupFor(const std::string& faulty, int relaunches)
    {
        RecoveringFxBridge::Setup setup;
        setup.settings.shmName = fixtures::uniqueShmName("recover");
        setup.launch.rackrunnerPath = RACKRUNNER_PATH;
        setup.launch.jobPath = dir.file("job.json");
        setup.launch.logPath = dir.file("rackrunner.log");
        setup.job.chain.push_back({ "vst3", again, base64Encode(fixtures::againPreset(0.5f)), false });
        setup.job.chain.push_back({ "vst3", faultPlugin(faulty), "", false });
        setup.policy.maxRelaunches = relaunches;
        // Long enough that a rackrunner starved by a loaded machine, or a
        // crashing one still reporting its fault, is not taken for a hang.
        setup.policy.hangMs = 1000;
        setup.onEvent = events.callback();
        return setup;
    }

    /// Plays `blocks` blocks of a 0.5 sine as an audio callback would, one
    /// push and one bounded pull per block, until `done` holds.
    template <typename Done> Played play(RecoveringFxBridge& chain, int blocks, Done done)
    {
        const std::vector<float> input = fixtures::sineWave(kFrames, 750.0, 48000.0, 0.5f);
        std::vector<float> left(kFrames);
        std::vector<float> right(kFrames);
        Played played;
        for (int i = 0; i < blocks && !done(); ++i) {
            played.calls.begin();
            chain.push(input.data(), input.data());
            const RecoveringFxBridge::Pull result = chain.pull(left.data(), right.data(), kWaitUs);
            played.calls.end();
            double sum = 0.0;
            for (float sample : left)
                sum += sample * sample;
            if (result == RecoveringFxBridge::Pull::block)
                played.levels.push_back(std::sqrt(sum / kFrames));
            if (result == RecoveringFxBridge::Pull::away) {
                ++played.awayBlocks;
                played.awayLevels.push_back(std::sqrt(sum / kFrames));
            }
            platform::sleepMs(1);
        }
        return played;
    }

    std::string again;
    fixtures::TempDir dir;
    fixtures::RecoveryEventLog events;
};

struct OnceCase {
    const char* plugin;
    RecoveryEvent::Kind failure;
    int exitCode;
    const char* logLine;
};

class FxRecoveryOnce : public FxRecovery, public ::testing::WithParamInterface<OnceCase> { };

// Crashes once, hangs once: the chain plays on after a gap, with again's
// captured state, and leaves no process, block or file of the failed run.
TEST_P(FxRecoveryOnce, TheChainPlaysOnWithItsCapturedState)
{
    const OnceCase& c = GetParam();
    fixtures::setEnv("TP_FAULT_MARKER", dir.file("faulted"));
    RecoveringFxBridge chain;
    const RecoveringFxBridge::Setup setup = setupFor(c.plugin, 2);
    ASSERT_TRUE(chain.start(setup)) << chain.errorText();
    const std::uint32_t firstPid = chain.pid();
    const std::string shm = setup.settings.shmName;
    ASSERT_TRUE(blockExists(shm));

    // Capture before the fault: the relaunch must use this state.
    Played before = play(chain, 20, [] { return false; });
    ASSERT_TRUE(chain.capture(0));
    const std::string captured = chain.slotState(0);
    ASSERT_FALSE(captured.empty());

    Played during = play(chain, 20'000, [&] { return events.has(RecoveryEvent::Kind::relaunched); });
    ASSERT_TRUE(events.has(RecoveryEvent::Kind::relaunched)) << fixtures::readText(dir.file("rackrunner.log"));
    Played after = play(chain, 100, [] { return false; });

    const std::vector<RecoveryEvent> told = events.all();
    ASSERT_GE(told.size(), 2u) << events.text();
    EXPECT_EQ(told[0].kind, c.failure);
    EXPECT_EQ(told[0].program, "rackrunner");
    EXPECT_EQ(told[0].exitCode, c.exitCode);
    // A plug-in stuck in process() stops the audio, not the heartbeat.
    if (c.failure == RecoveryEvent::Kind::hung) {
        EXPECT_TRUE(told[0].heartbeatMoving) << told[0].text;
    }
    EXPECT_NE(told[0].lastLog.find(c.logLine), std::string::npos) << told[0].lastLog;
    EXPECT_EQ(told[1].kind, RecoveryEvent::Kind::relaunched);
    EXPECT_EQ(chain.relaunches(), 1);
    EXPECT_EQ(chain.state(), RecoveryState::working);

    for (const Played* part : { &before, &during, &after })
        fixtures::expectNeverBlocked(part->calls, kWaitUs);
    EXPECT_GT(during.awayBlocks, 0);
    EXPECT_GE(chain.blocksLost(), static_cast<std::uint64_t>(during.awayBlocks));
    ASSERT_GE(after.levels.size(), 50u);
    // Half of a 0.5 sine: again's gain of 0.5 came back with the capture.
    const double level = after.levels.back();
    EXPECT_NEAR(level, 0.5 * 0.5 / std::sqrt(2.0), 0.01);
    // The relaunch job carries the capture, not the preset the first job had.
    EXPECT_NE(fixtures::readText(dir.file("job.json")).find(captured), std::string::npos);

    const std::uint32_t secondPid = chain.pid();
    EXPECT_NE(secondPid, firstPid);
    EXPECT_FALSE(processAlive(firstPid));
    chain.stop();
    EXPECT_FALSE(processAlive(secondPid));
    EXPECT_FALSE(blockExists(shm));
}

INSTANTIATE_TEST_SUITE_P(Faults, FxRecoveryOnce,
    ::testing::Values(OnceCase { "vst3-crash-after-50", RecoveryEvent::Kind::died, fixtures::kFilteredFaultExit,
                          "crashing in process" },
        OnceCase { "vst3-hang-after-50", RecoveryEvent::Kind::hung, fixtures::kKilledExit, "hanging in process" }),
    [](const auto& info) { return info.param.failure == RecoveryEvent::Kind::died ? "Crash" : "Hang"; });

// A plug-in that crashes in every run: relaunched twice, then given up on;
// the real-time calls answer silence all along without waiting.
TEST_F(FxRecovery, APlugInThatAlwaysCrashesIsGivenUpOnAfterTheLimit)
{
    RecoveringFxBridge chain;
    ASSERT_TRUE(chain.start(setupFor("vst3-crash-after-50", 2))) << chain.errorText();
    Played played = play(chain, 20'000, [&] { return events.has(RecoveryEvent::Kind::gaveUp); });
    ASSERT_TRUE(events.has(RecoveryEvent::Kind::gaveUp));
    EXPECT_EQ(chain.state(), RecoveryState::stopped);
    EXPECT_EQ(chain.relaunches(), 2);

    using K = RecoveryEvent::Kind;
    EXPECT_EQ(events.kinds(), (std::vector<K> { K::died, K::relaunched, K::died, K::relaunched, K::died, K::gaveUp }));
    fixtures::expectNeverBlocked(played.calls, kWaitUs);

    // Stopped for good: every block is answered at once, as silence.
    Played stopped = play(chain, 20, [] { return false; });
    EXPECT_EQ(stopped.awayBlocks, 20);
    EXPECT_TRUE(stopped.levels.empty());
}

// Without a capture asked for, the periodic one is what the relaunch restores.
TEST_F(FxRecovery, APeriodicCaptureIsWhatARelaunchRestores)
{
    fixtures::setEnv("TP_FAULT_MARKER", dir.file("faulted"));
    RecoveringFxBridge::Setup setup = setupFor("vst3-crash-after-50", 1);
    setup.policy.captureEveryMs = 50;
    const std::string jobPreset = setup.job.chain[0].presetB64;
    RecoveringFxBridge chain;
    ASSERT_TRUE(chain.start(setup)) << chain.errorText();
    // The plug-in faults only once it has audio: a capture comes first.
    ASSERT_TRUE(fixtures::waitFor([&] { return chain.slotState(0) != jobPreset; }, 10'000));
    const std::string restored = chain.slotState(0);
    play(chain, 20'000, [&] { return events.has(RecoveryEvent::Kind::relaunched); });
    ASSERT_TRUE(events.has(RecoveryEvent::Kind::relaunched));
    EXPECT_NE(fixtures::readText(dir.file("job.json")).find(restored), std::string::npos);
    Played after = play(chain, 60, [] { return false; });
    ASSERT_FALSE(after.levels.empty());
    EXPECT_NEAR(after.levels.back(), 0.5 * 0.5 / std::sqrt(2.0), 0.01);
}

// Stopped for good, the chain answers each block at once: silence, or the
// input it was given when the engine asks for the dry signal.
TEST_F(FxRecovery, AStoppedChainAnswersSilenceOrTheDryInput)
{
    for (bool dry : { false, true }) {
        SCOPED_TRACE(dry ? "dry" : "silence");
        RecoveringFxBridge::Setup setup = setupFor("vst3-crash-after-50", 0);
        setup.policy.dryWhileAway = dry;
        RecoveringFxBridge chain;
        ASSERT_TRUE(chain.start(setup)) << chain.errorText();
        play(chain, 20'000, [&] { return chain.state() == RecoveryState::stopped; });
        Played stopped = play(chain, 20, [] { return false; });
        ASSERT_EQ(stopped.awayBlocks, 20);
        for (double level : stopped.awayLevels)
            EXPECT_NEAR(level, dry ? 0.5 / std::sqrt(2.0) : 0.0, 0.001);
        chain.stop();
    }
}

// Recovery off: the first failure is reported and the chain stays stopped.
TEST_F(FxRecovery, WithoutRelaunchesTheFirstFailureStopsTheChain)
{
    RecoveringFxBridge chain;
    ASSERT_TRUE(chain.start(setupFor("vst3-crash-after-50", 0))) << chain.errorText();
    play(chain, 20'000, [&] { return events.has(RecoveryEvent::Kind::gaveUp); });
    EXPECT_EQ(
        events.kinds(), (std::vector<RecoveryEvent::Kind> { RecoveryEvent::Kind::died, RecoveryEvent::Kind::gaveUp }));
    EXPECT_EQ(chain.relaunches(), 0);
}

} // namespace
