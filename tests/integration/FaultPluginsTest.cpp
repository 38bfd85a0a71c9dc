// Our crash and hang test plug-ins in the real hosts: each stops its host's
// audio after 50 blocks, by a fault that ends the process or by a process
// call that never returns, and with a marker file only in the first run.

#include "BridgeRun.h"
#include "PortableEnv.h"
#include "TestEnvironment.h"
#include "Vst2TestPlugin.h"

#include "synthcell/host/InstrumentExchangeBlock.h"
#include "tidewell/FxBlockPump.h"
#include "tidewell/SynthCellClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace tidewell;

namespace {

constexpr int kFaultBlocks = 50;
constexpr int kCleanBlocks = 200;
constexpr int kBlockTimeoutMs = 1500;
constexpr std::uint32_t kFrames = 256;

enum class Host { rackrunner, synthcell };
enum class Fault { crash, hang };

struct FaultCase {
    const char* plugin;
    Host host;
    Fault fault;
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) { return out << c.plugin; }

// How one run of a host went.
struct RunResult {
    int blocks = 0; ///< blocks that came back before the audio stopped or the run ended
    int wrongBlocks = 0; ///< of those, blocks without the plug-in's expected sound
    bool audioStopped = false;
    bool endedByItself = false; ///< the child had ended when the audio stopped
    std::optional<int> exitCode; ///< after stop(), which kills a child that hangs
    std::string errorText; ///< the client's words when the audio stopped
    std::string log;
};

// How a client names the end of a child that a fault ended.
std::string faultEndText(int exitCode)
{
#ifdef _WIN32
    (void)exitCode;
    return "ended by exception 0xC0000005";
#else
    return "ended by signal " + std::to_string(exitCode - 128);
#endif
}

// Sets TP_FAULT_MARKER for the children started in its lifetime.
class MarkerVariable {
public:
    explicit MarkerVariable(const std::string& path) { fixtures::setEnv("TP_FAULT_MARKER", path); }
    ~MarkerVariable() { fixtures::unsetEnv("TP_FAULT_MARKER"); }
    MarkerVariable(const MarkerVariable&) = delete;
    MarkerVariable& operator=(const MarkerVariable&) = delete;
};

// Runs up to `limit` blocks, one at a time, through rackrunner with the
// plug-in as its only slot; the effect passes its input through.
RunResult runRackrunner(const std::string& plugin, int limit)
{
    FxBridgeClient::Settings settings;
    settings.blockSize = kFrames;
    settings.timeoutMs = kBlockTimeoutMs;
    settings.maxInFlight = 1;
    fixtures::BridgeRun run(settings);
    FxJobFile job;
    job.blockSize = kFrames;
    job.chain.push_back({ "vst3", plugin, "", false });
    RunResult result;
    if (!run.start(job)) {
        ADD_FAILURE() << run.client.errorText() << run.log();
        return result;
    }
    const std::vector<float> in = fixtures::sineWave(kFrames, 440.0, 48000.0, 0.5f);
    std::vector<float> outL(kFrames), outR(kFrames);
    while (result.blocks < limit) {
        if (!FxBlockPump(run.client).push(in.data(), in.data())
            || !FxBlockPump(run.client).pull(outL.data(), outR.data())) {
            result.audioStopped = true;
            result.endedByItself = run.client.exitCode().has_value();
            result.errorText = run.client.errorText();
            break;
        }
        ++result.blocks;
        if (outL != in || outR != in)
            ++result.wrongBlocks;
    }
    result.exitCode = run.client.stop(3000);
    result.log = run.log();
    return result;
}

// Runs up to `limit` blocks through synthcell with the plug-in, a note held
// from the start; the instrument renders 0.1 and 0.2 while it is.
RunResult runSynthcell(const std::string& plugin, int limit)
{
    fixtures::TempDir dir;
    SynthCellClient::Settings settings;
    settings.synthcellPath = TIDEWELL_SYNTHCELL_PATH;
    settings.pluginPath = plugin;
    settings.format = tidewell::PluginFormat::vst2;
    settings.blockSize = kFrames;
    settings.timeoutMs = kBlockTimeoutMs;
    settings.stdoutPath = dir.file("synthcell.out");
    settings.stderrPath = dir.file("synthcell.err");
    SynthCellClient client;
    RunResult result;
    const MidiEvent note = noteOn(0, 60, 100);
    if (!client.start(settings) || !client.sendMidi(std::vector { note })) {
        ADD_FAILURE() << client.errorText() << fixtures::readOutput(settings.stderrPath);
        return result;
    }
    std::vector<float> left(kFrames), right(kFrames);
    while (result.blocks < limit) {
        if (!client.takeBlock(left.data(), right.data())) {
            result.audioStopped = true;
            result.endedByItself = client.exitCode().has_value();
            result.errorText = client.errorText();
            break;
        }
        ++result.blocks;
        // The block rendered ahead of the note is silent.
        if (result.blocks > 2 && (left[0] != 0.1f || right[kFrames - 1] != 0.2f))
            ++result.wrongBlocks;
    }
    result.exitCode = client.stop(3000);
    result.log = fixtures::readOutput(settings.stderrPath);
    return result;
}

class FaultPlugins : public testing::TestWithParam<FaultCase> {
protected:
    RunResult run(int limit) const
    {
        const FaultCase& c = GetParam();
        if (c.host == Host::rackrunner)
            return runRackrunner(std::string(TIDEWELL_VST3_TEST_PLUGIN_DIR) + "/" + c.plugin + ".vst3", limit);
        return runSynthcell(fixtures::Vst2TestPlugin::pathOf(c.plugin), limit);
    }

    // The audio stopped after the plug-in's 50 blocks, as its fault says.
    void expectFault(const RunResult& result) const
    {
        const FaultCase& c = GetParam();
        const bool crash = c.fault == Fault::crash;
        EXPECT_TRUE(result.audioStopped);
        // Every block the host finished can be read: the block outlives the child.
        EXPECT_EQ(result.blocks, kFaultBlocks);
        EXPECT_EQ(result.wrongBlocks, 0);
        EXPECT_EQ(result.endedByItself, crash);
        if (crash) {
            const int fault = c.host == Host::synthcell ? fixtures::kUnfilteredFaultExit : fixtures::kFilteredFaultExit;
            EXPECT_EQ(result.exitCode, fault);
            EXPECT_NE(result.errorText.find(faultEndText(fault)), std::string::npos) << result.errorText;
        }
        std::string announcement
            = std::string("[") + c.plugin + "] " + (crash ? "crashing" : "hanging") + " in process after 50 blocks\n";
        EXPECT_NE(result.log.find(announcement), std::string::npos) << result.log;
    }
};

TEST_P(FaultPlugins, StopTheAudioAfterFiftyBlocksAndOnlyOnceWithAMarker)
{
    {
        SCOPED_TRACE("without a marker");
        expectFault(run(kCleanBlocks));
    }

    fixtures::TempDir dir;
    const std::string marker = dir.file("faulted");
    MarkerVariable variable(marker);
    {
        SCOPED_TRACE("first run with a marker");
        expectFault(run(kCleanBlocks));
        EXPECT_TRUE(std::filesystem::exists(marker));
    }
    SCOPED_TRACE("second run with a marker");
    RunResult again = run(kCleanBlocks);
    EXPECT_FALSE(again.audioStopped) << again.log;
    EXPECT_EQ(again.blocks, kCleanBlocks);
    EXPECT_EQ(again.wrongBlocks, 0);
    EXPECT_EQ(again.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Hosts, FaultPlugins,
    testing::Values(FaultCase { "vst3-crash-after-50", Host::rackrunner, Fault::crash },
        FaultCase { "vst3-hang-after-50", Host::rackrunner, Fault::hang },
        FaultCase { "vst2-crash-after-50", Host::synthcell, Fault::crash },
        FaultCase { "vst2-hang-after-50", Host::synthcell, Fault::hang }),
    [](const testing::TestParamInfo<FaultCase>& info) {
        std::string name = info.param.plugin;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

} // namespace
