// Figures for the effect bridge: offline speed in-process versus through
// rackrunner, the bridge's own cost per block, the real-time round trip,
// idle CPU and start-up time. Prints a table; never fails on speed.

#include "rackrunner/chain/JuceFxEngine.h"
#include "tidewell/FxBlockPump.h"
#include "tidewell/FxBridgeClient.h"
#include "tidewell/FxEditorControl.h"
#include "tidewell/FxJobFile.h"

#include "bench/Distribution.h"
#include "bench/IdleFloor.h"
#include "bench/PingPong.h"
#include "bench/Sections.h"
#include "bench/StealTime.h"
#include "bench/ThreadCpu.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <juce_events/juce_events.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tidewell;

namespace {

// Times audio effect chains run inside this process and in a separate rackrunner process, and
// prints the results beside limits taken on the same machine. main builds the demo chain, has
// measureLimits fill a Limits value, then runs the sections asked for; the round trip and idle
// ones read those limits. A section that needs a child process makes its own Bridge, which
// launches it and cleans up in its destructor. CPU figures come from finding the child through
// /proc and subtracting two per-thread snapshots, so the first snapshot must follow the launch.
constexpr std::uint32_t kRate = 48000;
constexpr int kBlock = 256;

std::string pluginDir() { return std::string(std::getenv("HOME")) + "/.cache/tidewell-hosts/plugins/vst3/"; }

// Keeps just the plug-ins that exist on this machine, so the chain holds zero to three slots. The
// paths are built from HOME as it is now, so startUp can change HOME later without losing them.
FxJobFile demoChain()
{
    FxJobFile job;
    job.sampleRate = kRate;
    job.blockSize = kBlock;
    for (std::string path :
        { pluginDir() + "again.vst3", pluginDir() + "adelay.vst3", std::string("/usr/lib/vst3/ZaMaximX2.vst3") })
        if (std::filesystem::exists(path))
            job.chain.push_back({ "vst3", path, "", false });
    return job;
}

double seconds(std::int64_t fromNs, std::int64_t toNs) { return static_cast<double>(toNs - fromNs) / 1e9; }

/// The rackrunner process whose command line mentions `needle`; 0 when none.
pid_t rackrunnerPid(const std::string& needle)
{
    DIR* proc = opendir("/proc");
    pid_t found = 0;
    // A null proc ends the loop at once and leaves the result 0. The scan does not stop at a
    // match, so among several the last one listed wins.
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        std::string pid = entry->d_name;
        // Process directories have purely numeric names; skipping the others also keeps std::stol
        // below from throwing on them.
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream cmdline("/proc/" + pid + "/cmdline");
        // Arguments in cmdline are separated by NUL bytes, so the file goes into a std::string,
        // whose find searches past them. A process that has just exited yields an empty string and
        // does not match.
        std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (args.find(needle) != std::string::npos && args.find("rackrunner") != std::string::npos)
            found = static_cast<pid_t>(std::stol(pid));
    }
    if (proc)
        closedir(proc);
    return found;
}

/// Reference figures of this machine, measured in the same run.
struct Limits {
    // The ping-pong figures are microseconds per round trip; spin and futex run back to back,
    // futexPaced at one trip per 256-frame period.
    Distribution spin;
    Distribution futex;
    Distribution futexPaced;
    double idleFloor = 0; ///< share of a core, the bridge's wake-up periods
    double idleFloorRealTime = 0; ///< the same with the 1 ms thread real-time
    double idleFloorOfWaits = 0; ///< the same, its waits those of a woken loop with its parent check
};

// Owns one rackrunner with its client and scratch directory. The directory name depends on the
// process id alone, so two Bridge objects must not be alive together: the first destroyed would
// delete the other's files.
struct Bridge {
    FxBridgeClient client;
    std::string dir;
    double startSeconds = 0;

    bool start(const FxJobFile& job, int maxInFlight = 8, int blockSize = kBlock)
    {
        dir = std::filesystem::temp_directory_path() / ("tidewell-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        FxBridgeClient::Settings settings;
        settings.sampleRate = kRate;
        settings.blockSize = static_cast<std::uint32_t>(blockSize);
        settings.maxInFlight = maxInFlight;
        FxBridgeClient::Launch launch;
        launch.rackrunnerPath = RACKRUNNER_PATH;
        launch.jobPath = dir + "/job.json";
        launch.logPath = dir + "/rackrunner.log";
        std::int64_t begin = platform::monotonicNs();
        bool ok = client.open(settings) && client.launch(job, launch);
        startSeconds = seconds(begin, platform::monotonicNs());
        if (!ok)
            std::fprintf(stderr, "bridge failed: %s\n", client.errorText().c_str());
        return ok;
    }
    ~Bridge()
    {
        // The child is stopped before its directory goes, because its job and log files are in
        // there.
        client.stop(5000);
        std::filesystem::remove_all(dir);
    }
};

std::vector<float> testSignal(int frames)
{
    std::vector<float> samples(static_cast<std::size_t>(frames));
    // Starting the product with 2 * M_PI makes it a double throughout, so a long signal cannot
    // overflow int.
    for (int i = 0; i < frames; ++i)
        samples[static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 220 * i / kRate));
    return samples;
}

double offlineInProcess(const FxJobFile& job, const std::vector<float>& input)
{
    // Declared before the engine so that it is destroyed after it, keeping JUCE initialised for
    // the engine's whole life.
    juce::ScopedJuceInitialiser_GUI juce;
    JuceFxEngine engine;
    for (const auto& slot : job.chain)
        engine.chain.push_back({ slot.type, slot.path, slot.presetB64, slot.bypass });
    engine.prepare(kRate, kBlock);
    // Processing works in place, so each channel gets its own copy and the caller's input stays
    // unchanged for the next run.
    std::vector<float> left = input, right = input;
    std::int64_t begin = platform::monotonicNs();
    // Only whole blocks are rendered; a shorter tail would be dropped. The 30 s input is 1,440,000
    // frames, exactly 5,625 blocks of 256.
    for (std::size_t at = 0; at + kBlock <= left.size(); at += kBlock)
        engine.processStereo(left.data() + at, right.data() + at, kBlock);
    double elapsed = seconds(begin, platform::monotonicNs());
    engine.release();
    return elapsed;
}

/// Wall seconds of one offline render through a bridge; `used`, when given,
/// receives the bridge's CPU per thread during the render, and `engineNs`
/// the CPU of the thread that drove it.
double offlineThroughBridge(const FxJobFile& job, const std::vector<float>& input,
    std::vector<ThreadCpu::Thread>* used = nullptr, std::uint64_t* engineNs = nullptr)
{
    Bridge bridge;
    // NAN rather than 0 marks a failed start, so that it cannot pass for a very fast render;
    // `used` and `engineNs` are then left untouched.
    if (!bridge.start(job))
        return NAN;
    std::vector<float> outLeft(input.size()), outRight(input.size());
    pid_t pid = rackrunnerPid(bridge.client.shmName());
    auto before = ThreadCpu::threadsOf(pid);
    std::uint64_t engineBefore = ThreadCpu::currentThreadNs();
    std::int64_t begin = platform::monotonicNs();
    FxBlockPump(bridge.client)
        .process(input.data(), input.data(), outLeft.data(), outRight.data(), static_cast<int>(input.size()));
    double elapsed = seconds(begin, platform::monotonicNs());
    if (used != nullptr)
        *used = ThreadCpu::since(before, ThreadCpu::threadsOf(pid));
    if (engineNs != nullptr)
        *engineNs = ThreadCpu::currentThreadNs() - engineBefore;
    return elapsed;
}

/// The bridge's own cost per block: an empty chain rendered offline, three
/// runs of two minutes of audio; the median run's threads are listed.
void emptyChain()
{
    constexpr int kRuns = 3;
    // 120 s at 48 kHz is 5,760,000 frames or 22,500 blocks, so a stray millisecond of CPU time
    // adds just 0.04 us per block.
    auto input = testSignal(kRate * 120);
    double blocks = static_cast<double>(input.size()) / kBlock;
    struct Run {
        double cpuUs;
        double wallUs;
        double engineUs;
        std::vector<ThreadCpu::Thread> threads;
    };
    std::vector<Run> runs;
    for (int i = 0; i < kRuns; ++i) {
        Run run;
        std::uint64_t engineNs = 0;
        // Seconds per block times 1e6 gives microseconds: 0.45 s over 22,500 blocks is 20 us. The
        // empty job has no plug-ins, which leaves the cost of the hand-over itself.
        run.wallUs = offlineThroughBridge({}, input, &run.threads, &engineNs) / blocks * 1e6;
        run.engineUs = static_cast<double>(engineNs) / blocks / 1e3;
        double total = 0;
        for (const auto& thread : run.threads)
            total += static_cast<double>(thread.cpuNs);
        run.cpuUs = total / blocks / 1e3;
        runs.push_back(std::move(run));
    }
    // Ordering is by rackrunner's CPU alone. The wall and engine times printed are therefore those
    // of the run with the median CPU, not medians in their own right.
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.cpuUs < b.cpuUs; });
    const Run& median = runs[kRuns / 2];
    std::printf("  empty chain, offline, %d runs of %.0f blocks: rackrunner CPU per block min %.2f median %.2f max "
                "%.2f us (limit 1.50 us); median run %.2f us wall and %.2f us of the engine's CPU per block\n",
        kRuns, blocks, runs.front().cpuUs, median.cpuUs, runs.back().cpuUs, median.wallUs, median.engineUs);
    for (const auto& thread : median.threads)
        std::printf("    thread %d %-16s %.3f us per block\n", static_cast<int>(thread.tid), thread.name.c_str(),
            static_cast<double>(thread.cpuNs) / blocks / 1e3);
}

struct Trip {
    bool editorsOpen = false;
    int frames = kBlock;
};

void roundTrip(const FxJobFile& job, const Limits& limits, Trip trip = {})
{
    const bool editorsOpen = trip.editorsOpen;
    const int frames = trip.frames;
    Bridge bridge;
    FxJobFile sized = job;
    sized.blockSize = static_cast<std::uint32_t>(frames);
    // One block in flight, so that each answer belongs to the block just pushed and no queue blurs
    // the latency.
    if (!bridge.start(sized, 1, frames))
        return;
    if (editorsOpen) {
        FxEditorControl editors(bridge.client, bridge.dir + "/job.json");
        for (std::size_t slot = 0; slot < job.chain.size(); ++slot)
            editors.open(static_cast<std::int32_t>(slot));
        platform::sleepMs(1500); // let the editors come up and start drawing
    }
    const auto size = static_cast<std::size_t>(frames);
    std::vector<float> left(size, 0.1f), right(size, 0.1f), outLeft(size), outRight(size);
    std::vector<double> micros;
    // 256 frames at 48 kHz give 5,333,333 ns, 64 frames 1,333,333 ns.
    const std::int64_t period = static_cast<std::int64_t>(1e9 * frames / kRate);
    pid_t pid = rackrunnerPid(bridge.client.shmName());
    auto cpuBefore = ThreadCpu::threadsOf(pid);
    std::int64_t next = platform::monotonicNs();
    const std::int64_t start = next;
    FxBlockPump pump(bridge.client);
    for (int i = 0; i < 2000; ++i) {
        // The deadline advances by a fixed step from the previous one, not from the current time,
        // so a slow trip shortens the following sleep instead of shifting all later blocks.
        next += period;
        std::int64_t begin = platform::monotonicNs();
        // A failed push or pull ends the measurement early; the percentiles then cover the trips
        // completed so far.
        if (!pump.push(left.data(), right.data()) || !pump.pull(outLeft.data(), outRight.data()))
            break;
        micros.push_back(static_cast<double>(platform::monotonicNs() - begin) / 1e3);
        platform::sleepUntilNs(next);
    }
    // The wall time includes the sleeps between blocks, so the CPU share is that of steady
    // playback: 53 us per 5,333 us block is about 1%.
    double wallNs = static_cast<double>(platform::monotonicNs() - start);
    double cpuNs = 0;
    for (const auto& thread : ThreadCpu::since(cpuBefore, ThreadCpu::threadsOf(pid)))
        cpuNs += static_cast<double>(thread.cpuNs);
    Distribution times = Distribution::of(std::move(micros));
    std::printf("  round trip, %d frames, real-time pacing (%d blocks, %zu slots%s): rackrunner %.2f%% of one core\n",
        frames, 2000, job.chain.size(), editorsOpen ? ", every editor open" : "", cpuNs / wallNs * 100.0);
    // The paced futex figure is the yardstick because its processes also sleep between trips; a
    // paced p50 of 20 us makes the limit 30 us.
    std::printf("    p50 %.0f us (limit %.0f us = 1.5 x paced futex p50)   p99 %.0f us (limit 1000 us)   max %.0f us"
                "   (block period %.0f us)\n",
        times.p50, 1.5 * limits.futexPaced.p50, times.p99, times.max, static_cast<double>(period) / 1e3);
}

void idleCpu(const Limits& limits)
{
    Bridge bridge;
    if (!bridge.start({}))
        return;
    pid_t pid = rackrunnerPid(bridge.client.shmName());
    // Lets start-up activity die down before the first snapshot.
    platform::sleepMs(500);
    // The floors again, over the same seconds as the bridge, so that both see
    // the same host.
    Limits alongside;
    const std::vector<std::int64_t> periods { 1000, 2000, 10000, 100000 };
    // The three floors run at once, each writing its own field of `alongside`, so they need no
    // lock. The fields may be read only after the joins below.
    std::thread plainFloor([&] { alongside.idleFloor = IdleFloor::shareOfCore(periods, 3000); });
    std::thread realTimeFloor(
        [&] { alongside.idleFloorRealTime = IdleFloor::shareOfCore(periods, 3000, { .realTime = true }); });
    std::thread waitsFloor([&] {
        alongside.idleFloorOfWaits
            = IdleFloor::shareOfCore(periods, 3000, { .realTime = true, .sharedWordAndParent = true });
    });
    auto before = ThreadCpu::threadsOf(pid);
    std::int64_t begin = platform::monotonicNs();
    platform::sleepMs(3000);
    auto used = ThreadCpu::since(before, ThreadCpu::threadsOf(pid));
    double wallNs = static_cast<double>(platform::monotonicNs() - begin);
    for (std::thread* floor : { &plainFloor, &realTimeFloor, &waitsFloor })
        floor->join();
    double total = 0;
    for (const auto& thread : used)
        total += static_cast<double>(thread.cpuNs);
    // Shares are fractions of one core: a floor of 0.0020 prints as 0.20% and sets the limit at
    // 0.26%.
    std::printf("  idle bridge (empty chain, no audio, 3 s): %.2f%% of one core (limit %.2f%% = 1.3 x idle floor "
                "%.2f%% measured alongside, %.2f%% at the start; %.2f x the floor with the 1 ms thread real-time, "
                "%.2f x with its waits)\n",
        total / wallNs * 100.0, 1.3 * alongside.idleFloor * 100.0, alongside.idleFloor * 100.0,
        limits.idleFloor * 100.0, total / wallNs / alongside.idleFloorRealTime,
        total / wallNs / alongside.idleFloorOfWaits);
    for (const auto& thread : used)
        std::printf("    thread %d %-16s %.2f%%\n", static_cast<int>(thread.tid), thread.name.c_str(),
            static_cast<double>(thread.cpuNs) / wallNs * 100.0);
}

// Starts the same chain twice under an empty temporary HOME. The first start finds no cache there
// and the second finds whatever the first left, so their order matters.
void startUp(const FxJobFile& job)
{
    std::string home = std::filesystem::temp_directory_path() / ("tidewell-bench-home-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    // Copied into a string because setenv below may invalidate the pointer getenv returned.
    std::string previous = std::getenv("HOME");
    double cold = 0, warm = 0;
    {
        setenv("HOME", home.c_str(), 1);
        Bridge bridge;
        bridge.start(job);
        // Read before the scope ends; leaving it stops this child and deletes its directory before
        // the warm start reuses the same path.
        cold = bridge.startSeconds;
    }
    {
        Bridge bridge;
        bridge.start(job);
        warm = bridge.startSeconds;
    }
    setenv("HOME", previous.c_str(), 1);
    std::filesystem::remove_all(home);
    std::printf("  start-up to ready, %zu slots: cold cache %.0f ms, warm cache %.0f ms\n", job.chain.size(),
        cold * 1000, warm * 1000);
}

// Runs in full whichever section was named, and takes about 12 s: 500 paced trips of 5.33 ms are
// 2.7 s, and the three floors last 3 s each.
Limits measureLimits()
{
    const std::int64_t period = static_cast<std::int64_t>(1e9 * kBlock / kRate);
    Limits limits;
    limits.spin = PingPong::run(PingPong::Wait::spin, 20000);
    limits.futex = PingPong::run(PingPong::Wait::futex, 5000);
    limits.futexPaced = PingPong::run(PingPong::Wait::futex, 500, period);
    limits.idleFloor = IdleFloor::shareOfCore({ 1000, 2000, 10000, 100000 }, 3000);
    limits.idleFloorRealTime = IdleFloor::shareOfCore({ 1000, 2000, 10000, 100000 }, 3000, { .realTime = true });
    limits.idleFloorOfWaits = IdleFloor::shareOfCore(
        { 1000, 2000, 10000, 100000 }, 3000, { .realTime = true, .sharedWordAndParent = true });
    std::printf("  this machine, 2 KiB ping-pong between two processes: spin p50 %.1f us p99 %.1f us; "
                "futex p50 %.1f us p99 %.1f us; futex at real-time pacing p50 %.1f us p99 %.1f us\n",
        limits.spin.p50, limits.spin.p99, limits.futex.p50, limits.futex.p99, limits.futexPaced.p50,
        limits.futexPaced.p99);
    std::printf("  idle floor, threads waking every 1, 2, 10 and 100 ms: %.2f%% of one core; with the 1 ms thread "
                "real-time, as the exchange loop runs: %.2f%%; and waiting as the loop must, on a shared word "
                "with a pidfd check each period: %.2f%%\n",
        limits.idleFloor * 100, limits.idleFloorRealTime * 100, limits.idleFloorOfWaits * 100);
    return limits;
}

/// Offline wall time of the chain, five runs each way.
void offline(const FxJobFile& chain, const std::vector<float>& input)
{
    constexpr int kRuns = 5;
    double audioSeconds = static_cast<double>(input.size()) / kRate;
    std::vector<double> inside, bridged;
    // The two ways alternate within each pass, so a machine that slows down during the test
    // affects both rather than one.
    for (int run = 0; run < kRuns; ++run) {
        inside.push_back(offlineInProcess(chain, input));
        bridged.push_back(offlineThroughBridge(chain, input));
    }
    std::sort(inside.begin(), inside.end());
    std::sort(bridged.begin(), bridged.end());
    double medianInside = inside[kRuns / 2], medianBridged = bridged[kRuns / 2];
    std::printf("  offline, 30 s of audio, %d runs: in-process min %.3f median %.3f max %.3f s (%.0fx real time)\n",
        kRuns, inside.front(), medianInside, inside.back(), audioSeconds / medianInside);
    // The plug-ins' own speed moves between runs too: the in-process spread
    // of the same runs tells a slow hand-over from a slow machine.
    std::printf("    through rackrunner min %.3f median %.3f max %.3f s (%.0fx); median bridged/in-process %.2f "
                "(limit 1.05), slowest run %.0f%% off the median (limit 10%%; in process %.0f%%)\n",
        bridged.front(), medianBridged, bridged.back(), audioSeconds / medianBridged, medianBridged / medianInside,
        (bridged.back() / medianBridged - 1) * 100, (inside.back() / medianInside - 1) * 100);
}

} // namespace

/// Without arguments every figure; otherwise only the sections named:
/// offline, empty, roundtrip (emptytrip: the empty chain's alone), idle,
/// startup.
int main(int argc, char** argv)
{
    FxJobFile chain = demoChain();
    std::printf(
        "rackrunner figures (%u Hz, %d-frame blocks, chain of %zu plug-ins)\n", kRate, kBlock, chain.chain.size());

    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    std::printf(
        "  machine load at the start: %.2f (1-minute average) on %ld cores\n", load, sysconf(_SC_NPROCESSORS_ONLN));
    // Takes its starting counters here, so it must come before the measurements whose stolen time
    // the last line reports.
    StealTime steal;
    Limits limits = measureLimits();

    auto input = testSignal(kRate * 30);
    if (wanted(argc, argv, "offline"))
        offline(chain, input);
    if (wanted(argc, argv, "empty"))
        emptyChain();
    if (wanted(argc, argv, "roundtrip") || wanted(argc, argv, "emptytrip")) {
        roundTrip({}, limits);
        roundTrip({}, limits, { .frames = 64 }); // what waiting awake costs at a short period
    }
    if (wanted(argc, argv, "roundtrip")) {
        roundTrip(chain, limits);
        if (std::getenv("DISPLAY") != nullptr)
            roundTrip(chain, limits, { .editorsOpen = true });
        else
            std::printf("  (no DISPLAY: run under xvfb-run -a for the figure with editors open)\n");
    }
    if (wanted(argc, argv, "idle"))
        idleCpu(limits);
    if (wanted(argc, argv, "startup"))
        startUp(chain);
    std::printf("  processor time the hypervisor gave to other guests during the run: %.1f%%\n", steal.share() * 100);
    // Zero even when a bridge failed to start or a limit was exceeded; the printed text is the
    // result.
    return 0;
}
