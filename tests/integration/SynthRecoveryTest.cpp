// An instrument whose synthcell crashes or hangs, driven the way an audio
// callback drives it: the real-time call keeps answering within its bound,
// the instrument comes back with its last published state and plays the
// next note, and one that fails every time is given up on after the limit.

#include "PortableEnv.h"
#include "RecoveryChecks.h"
#include "TestEnvironment.h"
#include "Vst2TestPlugin.h"

#include "platform/Clock.h"
#include "platform/ProcessWatch.h"
#include "synthcell/host/InstrumentExchangeBlock.h"
#include "tidewell/RecoveringSynthCell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

using namespace tidewell;

namespace {

constexpr std::uint32_t kFrames = 256;
constexpr int kWaitUs = 2000;
MidiEvent noteOn() { return tidewell::noteOn(0, 60, 100); }

struct Played {
    int played = 0; ///< calls made
    int sounding = 0; ///< blocks with the instrument's 0.1 on the left
    int away = 0;
    int late = 0; ///< blocks not ready within the call's wait
    fixtures::RealTimeCall calls;

    /// Blocks that came but did not sound.
    int silent() const { return played - sounding - away - late; }
};

class SynthRecovery : public ::testing::Test {
protected:
    void SetUp() override { fixtures::unsetEnv("TP_FAULT_MARKER"); }
    void TearDown() override { fixtures::unsetEnv("TP_FAULT_MARKER"); }

    RecoveringSynthCell::Setup setupFor(const std::string& plugin, int relaunches)
    {
        RecoveringSynthCell::Setup setup;
        setup.settings.synthcellPath = TIDEWELL_SYNTHCELL_PATH;
        setup.settings.pluginPath = fixtures::Vst2TestPlugin::pathOf(plugin);
        setup.settings.format = tidewell::PluginFormat::vst2;
        setup.settings.blockSize = kFrames;
        setup.settings.stdoutPath = dir.file("synthcell.out");
        setup.settings.stderrPath = dir.file("synthcell.err");
        setup.policy.maxRelaunches = relaunches;
        // Long enough that a synthcell starved by a loaded machine, or a
        // crashing one built with the sanitizers still reporting its fault,
        // is not taken for a hang.
        setup.policy.hangMs = 1000;
        setup.onEvent = events.callback();
        return setup;
    }

    /// Plays blocks as an audio callback would, a note-on in the first one,
    /// until `done(played)` holds or `blocks` have gone.
    template <typename Done> Played play(RecoveringSynthCell& synth, int blocks, Done done)
    {
        std::vector<float> left(kFrames), right(kFrames);
        const std::vector<tidewell::MidiEvent> note { noteOn() };
        Played played;
        for (int i = 0; i < blocks && !done(played); ++i, ++played.played) {
            played.calls.begin();
            auto result = synth.renderBlock(
                i == 0 ? std::span(note) : std::span<const tidewell::MidiEvent>(), left.data(), right.data(), kWaitUs);
            played.calls.end();
            if (result == RecoveringSynthCell::Render::block && left[0] == 0.1f)
                ++played.sounding;
            if (result == RecoveringSynthCell::Render::away)
                ++played.away;
            if (result == RecoveringSynthCell::Render::notYet)
                ++played.late;
            platform::sleepMs(1);
        }
        return played;
    }

    fixtures::TempDir dir;
    fixtures::RecoveryEventLog events;
};

struct OnceCase {
    const char* plugin;
    RecoveryEvent::Kind failure;
    int exitCode;
};

class SynthRecoveryOnce : public SynthRecovery, public ::testing::WithParamInterface<OnceCase> { };

TEST_P(SynthRecoveryOnce, TheInstrumentPlaysTheNextNoteWithItsPublishedState)
{
    const OnceCase& c = GetParam();
    fixtures::setEnv("TP_FAULT_MARKER", dir.file("faulted"));
    RecoveringSynthCell synth;
    ASSERT_TRUE(synth.start(setupFor(c.plugin, 2))) << synth.errorText();
    const std::uint32_t firstPid = synth.pid();
    const std::string state = synth.savedState();

    Played before = play(synth, 20'000, [&](const Played&) { return events.has(RecoveryEvent::Kind::relaunched); });
    ASSERT_TRUE(events.has(RecoveryEvent::Kind::relaunched)) << fixtures::readText(dir.file("synthcell.err"));
    EXPECT_GE(before.sounding, 40);
    EXPECT_GT(synth.blocksLost(), 0u);
    // The calls come several times faster than real time. A block not ready
    // within the call's wait is the machine's (a loaded one, the sanitizers,
    // Wine's slower wakes across processes), not the relaunch's: the calls go
    // on until 50 blocks have sounded. A block that came silent, or a call
    // that found the instrument away, is the relaunch's.
    Played after = play(synth, 3000, [](const Played& so) { return so.sounding >= 50; });
    EXPECT_GE(after.sounding, 50) << after.late << " late of " << after.played;
    EXPECT_LE(after.silent() + after.away, 10) << after.silent() << " silent, " << after.away << " away";
    for (const Played* part : { &before, &after })
        fixtures::expectNeverBlocked(part->calls, kWaitUs);

    const std::vector<RecoveryEvent> told = events.all();
    ASSERT_EQ(told.size(), 2u) << events.text();
    EXPECT_EQ(told[0].kind, c.failure);
    EXPECT_EQ(told[0].program, "synthcell");
    EXPECT_EQ(told[0].exitCode, c.exitCode);
    // A plug-in stuck in process() stops the audio, not the heartbeat.
    if (c.failure == RecoveryEvent::Kind::hung) {
        EXPECT_TRUE(told[0].heartbeatMoving) << told[0].text;
    }
    EXPECT_EQ(synth.relaunches(), 1);
    // The new synthcell started with the old one's publication, from a file
    // that is gone again.
    ASSERT_FALSE(state.empty());
    const std::string log = fixtures::readText(dir.file("synthcell.out"));
    const std::size_t line = log.find("[synthcell] preset restored from ");
    ASSERT_NE(line, std::string::npos) << log;
    const std::string restored = log.substr(line, log.find('\n', line) - line);
    EXPECT_NE(restored.find(" (" + std::to_string(state.size()) + "B)"), std::string::npos) << restored;
    const std::string file = restored.substr(33, restored.rfind(" (") - 33);
    EXPECT_FALSE(std::filesystem::exists(file)) << file;

    const std::uint32_t secondPid = synth.pid();
    EXPECT_NE(secondPid, firstPid);
    EXPECT_FALSE(platform::processAlive(firstPid));
    synth.stop();
    EXPECT_FALSE(platform::processAlive(secondPid));
}

INSTANTIATE_TEST_SUITE_P(Faults, SynthRecoveryOnce,
    ::testing::Values(OnceCase { "vst2-crash-after-50", RecoveryEvent::Kind::died, fixtures::kUnfilteredFaultExit },
        OnceCase { "vst2-hang-after-50", RecoveryEvent::Kind::hung, fixtures::kKilledExit }),
    [](const auto& info) { return info.param.failure == RecoveryEvent::Kind::died ? "Crash" : "Hang"; });

TEST_F(SynthRecovery, AnInstrumentThatAlwaysHangsIsGivenUpOnAfterTheLimit)
{
    RecoveringSynthCell synth;
    ASSERT_TRUE(synth.start(setupFor("vst2-hang-after-50", 1))) << synth.errorText();
    std::vector<float> left(kFrames), right(kFrames);
    const std::vector<tidewell::MidiEvent> note { noteOn() };
    fixtures::RealTimeCall calls;
    // A note-on after each relaunch, for the new instrument to hang in again;
    // one given while the instrument is still away is dropped, so it is given
    // again until the instrument takes it.
    int seenRelaunches = -1;
    bool noteOwed = false;
    const std::int64_t deadline = platform::monotonicNs() + 20'000'000'000LL;
    while (!events.has(RecoveryEvent::Kind::gaveUp) && platform::monotonicNs() < deadline) {
        if (synth.relaunches() != seenRelaunches) {
            seenRelaunches = synth.relaunches();
            noteOwed = true;
        }
        calls.begin();
        const RecoveringSynthCell::Render result = synth.renderBlock(
            noteOwed ? std::span(note) : std::span<const tidewell::MidiEvent>(), left.data(), right.data(), kWaitUs);
        calls.end();
        if (result != RecoveringSynthCell::Render::away)
            noteOwed = false;
        platform::sleepMs(1);
    }
    using K = RecoveryEvent::Kind;
    EXPECT_EQ(events.kinds(), (std::vector<K> { K::hung, K::relaunched, K::hung, K::gaveUp }));
    EXPECT_EQ(synth.state(), RecoveryState::stopped);
    fixtures::expectNeverBlocked(calls, kWaitUs);
}

} // namespace
