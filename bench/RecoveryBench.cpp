// Time from a plug-in's fault to audio flowing again, through the client
// library's recovering clients at 256 frames and real-time pacing, for a
// crash and for a hang in process(), in rackrunner and in synthcell. Printed
// beside what a relaunch cannot beat, measured in the same run: a cold start
// of the same program to its first block, and (for a hang) the hang time the
// watcher waits out.

#include "bench/Distribution.h"
#include "platform/Clock.h"
#include "synthcell/host/InstrumentExchangeBlock.h"
#include "tidewell/FxBlockPump.h"
#include "tidewell/RecoveringFxBridge.h"
#include "tidewell/RecoveringSynthCell.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace tidewell;

namespace {

// Measures how long audio stays away when a plug-in crashes or hangs and its host process is
// started again. For each of four cases main hands report a run function, which starts a
// recovering client, lets paced ask for one block per period and returns a Gap. The client's
// events stamp times into Moments, and paced reads them to tell blocks before the failure from
// those after the relaunch. report prints the median and maximum beside a cold start measured
// beforehand.
constexpr int kFrames = 256;
constexpr double kRate = 48000.0;
constexpr std::int64_t kPeriodNs = static_cast<std::int64_t>(kFrames * 1e9 / kRate);
constexpr int kRuns = 5;
// Passed to each pull and render as the wait for an answer. It is well under the 5,333 us period,
// so missing blocks do not slow the pacing.
constexpr int kWaitUs = 1000;

std::string folder()
{
    // Built on the first call and reused afterwards. A call after main has removed the folder
    // would return the path without creating it again.
    static const std::string path = [] {
        std::string name = (std::filesystem::temp_directory_path() / "tidewell-recovery-bench-").string()
            + std::to_string(::getpid());
        std::filesystem::create_directories(name);
        return name;
    }();
    return path;
}

/// One run's figures: the last block before the failure was reported to the
/// first block after the relaunch, and the blocks answered without the child.
struct Gap {
    double faultToAudioMs = 0;
    double blocksLost = 0;
};

/// When the watcher reported the failure and the relaunch.
struct Moments {
    // Zero means not reported yet. The fields are atomic so the callback may run on another thread
    // than paced.
    std::atomic<std::int64_t> failedNs { 0 };
    std::atomic<std::int64_t> relaunchedNs { 0 };

    RecoveryCallback callback()
    {
        // The lambda holds a pointer to this object, which must therefore outlive the client; both
        // run functions declare it first, so the client is destroyed before it.
        return [this](const RecoveryEvent& event) {
            const std::int64_t now = platform::monotonicNs();
            if (event.kind == RecoveryEvent::Kind::relaunched)
                relaunchedNs = now;
            else if (event.kind == RecoveryEvent::Kind::died || event.kind == RecoveryEvent::Kind::hung)
                failedNs = now;
        };
    }
};

/// Drives `call` (true for a block of the child's audio) at real-time
/// pacing until the first block after the relaunch.
template <typename Call> std::optional<Gap> paced(Call call, const Moments& moments)
{
    std::int64_t next = platform::monotonicNs();
    std::int64_t lastBlock = 0;
    std::int64_t lastBeforeFailure = 0;
    // Gives up after 30 s, so a fault or relaunch that does not come yields no figure instead of
    // an endless loop.
    const std::int64_t deadline = next + 30'000'000'000LL;
    while (platform::monotonicNs() < deadline) {
        const bool block = call();
        const std::int64_t now = platform::monotonicNs();
        // The first turn that sees the failure freezes the time of the last block from an earlier
        // turn. This must precede the update of lastBlock below, or the present turn's block could
        // be taken as the last before the fault.
        if (moments.failedNs.load() != 0 && lastBeforeFailure == 0)
            lastBeforeFailure = lastBlock;
        // Recovery needs both the failure and the relaunch reported. With the last good block at
        // 1,000 ms and this one at 1,120 ms the gap is 120 ms, detection and relaunch included.
        if (block && moments.relaunchedNs.load() != 0 && lastBeforeFailure != 0)
            return Gap { (now - lastBeforeFailure) / 1e6, 0 };
        if (block)
            lastBlock = now;
        next += kPeriodNs;
        platform::sleepUntilNs(next);
    }
    return std::nullopt;
}

void setMarker(const std::string& path)
{
    // Clears what an earlier run may have left; removing a missing file is no error. This has to
    // happen before the client starts its process, which inherits the environment at that moment.
    std::filesystem::remove(path);
    ::setenv("TP_FAULT_MARKER", path.c_str(), 1);
}

std::optional<Gap> fxRun(const std::string& plugin, int run)
{
    setMarker(folder() + "/fx-marker");
    RecoveringFxBridge::Setup setup;
    setup.settings.blockSize = kFrames;
    setup.launch.rackrunnerPath = RACKRUNNER_PATH;
    setup.launch.jobPath = folder() + "/job-" + std::to_string(run) + ".json";
    setup.launch.logPath = folder() + "/rackrunner.log";
    setup.job.chain.push_back({ "vst3", plugin, "", false });
    // One relaunch is all the measurement needs, as paced returns at the first block after it.
    setup.policy.maxRelaunches = 1;
    Moments moments;
    setup.onEvent = moments.callback();
    RecoveringFxBridge chain;
    if (!chain.start(setup)) {
        std::fprintf(stderr, "RecoveryBench: %s\n", chain.errorText().c_str());
        return std::nullopt;
    }
    std::vector<float> in(kFrames, 0.25f), left(kFrames), right(kFrames);
    auto gap = paced(
        [&] {
            // The result of push is not looked at: while the child is down the loop keeps its
            // pace, and pull tells whether its audio is back.
            chain.push(in.data(), in.data());
            return chain.pull(left.data(), right.data(), kWaitUs) == RecoveringFxBridge::Pull::block;
        },
        moments);
    if (gap)
        gap->blocksLost = static_cast<double>(chain.blocksLost());
    chain.stop();
    return gap;
}

std::optional<Gap> synthRun(const std::string& plugin)
{
    setMarker(folder() + "/synth-marker");
    RecoveringSynthCell::Setup setup;
    setup.settings.synthcellPath = SYNTHCELL_PATH;
    setup.settings.pluginPath = plugin;
    setup.settings.format = tidewell::PluginFormat::vst2;
    setup.settings.blockSize = kFrames;
    setup.settings.stdoutPath = folder() + "/synthcell.out";
    setup.settings.stderrPath = folder() + "/synthcell.err";
    setup.policy.maxRelaunches = 1;
    Moments moments;
    setup.onEvent = moments.callback();
    RecoveringSynthCell synth;
    if (!synth.start(setup)) {
        std::fprintf(stderr, "RecoveryBench: %s\n", synth.errorText().c_str());
        return std::nullopt;
    }
    const tidewell::MidiEvent note = tidewell::noteOn(0, 60, 100);
    std::vector<float> left(kFrames), right(kFrames);
    int noteFor = -1; // a note-on for each new synthcell: the old one's notes are gone with it
    auto gap = paced(
        [&] {
            // The starting -1 matches no relaunch count, so the very first block carries the
            // note-on, and so does the first block after the count changes.
            const bool fresh = noteFor != synth.relaunches();
            noteFor = synth.relaunches();
            auto events = fresh ? std::span(&note, 1) : std::span<const tidewell::MidiEvent>();
            // Silence does not count as recovered: the first left sample must be non-zero too, so
            // the gap lasts until the new note sounds.
            return synth.renderBlock(events, left.data(), right.data(), kWaitUs) == RecoveringSynthCell::Render::block
                && left[0] != 0.0f;
        },
        moments);
    if (gap)
        gap->blocksLost = static_cast<double>(synth.blocksLost());
    synth.stop();
    return gap;
}

/// A cold start of the program to its first answered block.
double fxColdStartMs(const std::string& plugin)
{
    ::unsetenv("TP_FAULT_MARKER");
    FxBridgeClient client;
    FxBridgeClient::Settings settings;
    settings.blockSize = kFrames;
    FxJobFile job;
    job.chain.push_back({ "vst3", plugin, "", false });
    FxBridgeClient::Launch launch;
    launch.rackrunnerPath = RACKRUNNER_PATH;
    launch.jobPath = folder() + "/cold.json";
    launch.logPath = folder() + "/cold.log";
    std::vector<float> in(kFrames, 0.25f), out(kFrames);
    // Opening, launching and the first block's round trip are all timed; a failure in one step
    // skips the rest and returns 0.
    const std::int64_t start = platform::monotonicNs();
    if (!client.open(settings) || !client.launch(job, launch) || !FxBlockPump(client).push(in.data(), in.data())
        || !FxBlockPump(client).pull(out.data(), out.data()))
        return 0;
    const double ms = (platform::monotonicNs() - start) / 1e6;
    client.stop(2000);
    return ms;
}

double synthColdStartMs(const std::string& plugin)
{
    ::unsetenv("TP_FAULT_MARKER");
    SynthCellClient client;
    SynthCellClient::Settings settings;
    settings.synthcellPath = SYNTHCELL_PATH;
    settings.pluginPath = plugin;
    settings.format = tidewell::PluginFormat::vst2;
    settings.blockSize = kFrames;
    settings.stdoutPath = folder() + "/cold.out";
    settings.stderrPath = folder() + "/cold.err";
    const std::int64_t start = platform::monotonicNs();
    if (!client.start(settings))
        return 0;
    const double ms = (platform::monotonicNs() - start) / 1e6;
    client.stop(2000);
    return ms;
}

template <typename Run> void report(const char* what, Run run, double coldMs, double hangMs)
{
    std::vector<double> gaps, lost;
    for (int i = 0; i < kRuns; ++i) {
        // A run without a result is left out of the statistics and shows in the count at the end
        // of the line, such as 4 of 5 runs.
        if (auto gap = run(i)) {
            gaps.push_back(gap->faultToAudioMs);
            lost.push_back(gap->blocksLost);
        }
    }
    if (gaps.empty()) {
        std::printf("%-34s failed\n", what);
        return;
    }
    // Times and losses are ranked separately, so the two medians can come from different runs.
    const Distribution d = Distribution::of(gaps);
    const Distribution l = Distribution::of(lost);
    std::printf("%-34s fault to audio p50 %6.1f ms, max %6.1f ms, %3.0f blocks lost (p50) | cold start %5.1f ms", what,
        d.p50, d.max, l.p50, coldMs);
    if (hangMs > 0)
        std::printf(" + hang time %.0f ms", hangMs);
    std::printf(" (%zu of %d runs)\n", gaps.size(), kRuns);
}

} // namespace

int main()
{
    const std::string vst3 = std::string(TIDEWELL_VST3_TEST_PLUGIN_DIR) + "/";
    const std::string vst2 = std::string(TIDEWELL_VST2_TEST_PLUGIN_DIR) + "/";
    // Ten block periods at 256 frames, or the 50 ms floor.
    const double hangMs = std::max(10.0 * kPeriodNs / 1e6, 50.0);
    std::printf("Recovery at %d frames, %.0f Hz, real-time pacing, %d runs each\n", kFrames, kRate, kRuns);

    const double fxCold = fxColdStartMs(vst3 + "vst3-crash-after-50.vst3");
    report(
        "rackrunner, crash in process()", [&](int run) { return fxRun(vst3 + "vst3-crash-after-50.vst3", run); },
        fxCold, 0);
    report(
        "rackrunner, hang in process()", [&](int run) { return fxRun(vst3 + "vst3-hang-after-50.vst3", run); }, fxCold,
        hangMs);

    const double synthCold = synthColdStartMs(vst2 + "vst2-crash-after-50.so");
    report(
        "synthcell, crash in process", [&](int) { return synthRun(vst2 + "vst2-crash-after-50.so"); }, synthCold, 0);
    report(
        "synthcell, hang in process", [&](int) { return synthRun(vst2 + "vst2-hang-after-50.so"); }, synthCold, hangMs);
    std::filesystem::remove_all(folder());
    return 0;
}
