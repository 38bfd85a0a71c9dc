// Figures for rackrunner.exe and synthcell.exe under Wine, driven by the
// Windows build of the client library: the real-time round trip of an empty
// chain with and without the woken hand-overs, and the idle CPU per thread,
// each beside a limit measured in the same run under Wine. CPU comes from the
// Linux scheduler's per-thread statistics, read through drive Z:. Prints a
// table; never fails on speed.
#include "bench/Distribution.h"
#include "bench/EventPingPong.h"
#include "bench/Sections.h"
#include "bench/WineCpuWindow.h"
#include "bench/WineIdleFloor.h"
#include "bench/WineThreadCpu.h"
#include "platform/Clock.h"
#include "tidewell/FxBlockPump.h"
#include "tidewell/FxBridgeClient.h"
#include "tidewell/SynthCellClient.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

using namespace tidewell;

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr int kBlock = 256;
constexpr int kTripBlocks = 2000;
constexpr int kIdleMs = 3000;
constexpr int kSettleMs = 500;
constexpr std::int64_t kPeriodNs = 1'000'000'000LL * kBlock / kRate;

using Wake = WineIdleFloor::Wake;
using Waiters = std::vector<WineIdleFloor::Waiter>;
// The periods of the programs' idle threads, each waiting the way the program
// waits on Windows: rackrunner's loop (on its event and the parent's handle
// when woken, on the parent's handle when polling: a wait on an object either
// way), control thread, GUI thread (a message wait) and heartbeat;
// synthcell's silent main loop (on its event) and heartbeat. The "Sleeps"
// floors wait every period by Sleep, as the Linux floor does.
const Waiters kBridgeSleeps { { 1, Wake::sleep }, { 2, Wake::sleep }, { 10, Wake::sleep }, { 100, Wake::sleep } };
const Waiters kBridgeWaits { { 1, Wake::eventWait }, { 2, Wake::sleep }, { 10, Wake::eventWait },
    { 100, Wake::sleep } };
const Waiters kSynthSleeps { { 15, Wake::sleep }, { 100, Wake::sleep } };
const Waiters kSynthWaits { { 15, Wake::eventWait }, { 100, Wake::sleep } };

std::string serverText(const WineCpuWindow& cpu)
{
    char text[64];
    if (cpu.serverPercent() < 0)
        return "wineserver not found";
    std::snprintf(text, sizeof text, "wineserver meanwhile %.2f%%", cpu.serverPercent());
    return text;
}

void printThreads(const WineCpuWindow& cpu)
{
    for (const auto& thread : cpu.threads())
        std::printf("      thread %d %-16s %.2f%%, %.0f time slices/s\n", thread.tid, thread.name.c_str(),
            cpu.percentOf(thread.cpuNs), cpu.perSecond(thread.slices));
}

/// The same-run reference figures under Wine.
struct Limits {
    Distribution spin;
    Distribution event;
    Distribution eventPaced;
};

Limits measureLimits()
{
    Limits limits;
    limits.spin = EventPingPong::run(EventPingPong::Wait::spin, 20000);
    limits.event = EventPingPong::run(EventPingPong::Wait::event, 5000);
    limits.eventPaced = EventPingPong::run(EventPingPong::Wait::event, 500, kPeriodNs);
    std::printf(
        "  2 KiB ping-pong between two Windows processes through a named mapping: spin p50 %.1f us p99 %.1f us; "
        "named auto-reset events p50 %.1f us p99 %.1f us; events at real-time pacing p50 %.1f us p99 %.1f us\n",
        limits.spin.p50, limits.spin.p99, limits.event.p50, limits.event.p99, limits.eventPaced.p50,
        limits.eventPaced.p99);
    return limits;
}

struct Bridge {
    FxBridgeClient client;
    std::filesystem::path dir;
    int pid = 0; ///< the Linux process id of rackrunner.exe

    bool start(bool wokenWaits)
    {
        dir = std::filesystem::temp_directory_path() / ("tidewell-wine-bench-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(dir);
        FxBridgeClient::Settings settings;
        settings.sampleRate = kRate;
        settings.blockSize = kBlock;
        settings.maxInFlight = 1;
        settings.wokenWaits = wokenWaits;
        FxBridgeClient::Launch launch;
        launch.rackrunnerPath = RACKRUNNER_PATH;
        launch.jobPath = (dir / "job.json").string();
        launch.logPath = (dir / "rackrunner.log").string();
        if (!client.open(settings) || !client.launch({}, launch)) {
            std::fprintf(stderr, "rackrunner.exe failed: %s\n", client.errorText().c_str());
            return false;
        }
        pid = WineThreadCpu::findByCommandLine({ "rackrunner", client.shmName() });
        if (pid == 0)
            std::fprintf(stderr, "rackrunner.exe on %s not found in Z:\\proc\n", client.shmName().c_str());
        return pid != 0;
    }
    ~Bridge()
    {
        client.stop(5000);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

void roundTrip(bool wokenWaits, const Limits& limits)
{
    Bridge bridge;
    if (!bridge.start(wokenWaits))
        return;
    std::vector<float> left(kBlock, 0.1f), right(kBlock, 0.1f), outLeft(kBlock), outRight(kBlock);
    std::vector<double> micros;
    micros.reserve(kTripBlocks);
    WineCpuWindow cpu(bridge.pid);
    std::int64_t next = platform::monotonicNs();
    FxBlockPump pump(bridge.client);
    for (int i = 0; i < kTripBlocks; ++i) {
        next += kPeriodNs;
        std::int64_t begin = platform::monotonicNs();
        if (!pump.push(left.data(), right.data()) || !pump.pull(outLeft.data(), outRight.data())) {
            std::fprintf(stderr, "round trip stopped after %d blocks: %s\n", i, bridge.client.errorText().c_str());
            break;
        }
        micros.push_back(static_cast<double>(platform::monotonicNs() - begin) / 1e3);
        platform::sleepUntilNs(next);
    }
    cpu.close();
    std::size_t blocks = micros.size();
    Distribution trip = Distribution::of(std::move(micros));
    std::printf("  round trip, empty chain, %zu blocks at real-time pacing, %s:\n", blocks,
        wokenWaits ? "woken hand-overs announced" : "polling engine (wokenWaits = false)");
    std::printf("    p50 %.0f us (limit %.0f us = 1.5 x paced event p50)   p99 %.0f us (limit 1000 us)   max %.0f us   "
                "(block period %.0f us)\n",
        trip.p50, 1.5 * limits.eventPaced.p50, trip.p99, trip.max, static_cast<double>(kPeriodNs) / 1e3);
    std::printf("    meanwhile rackrunner.exe %.2f%% of one core, %s\n", cpu.percent(), serverText(cpu).c_str());
    printThreads(cpu);
}

/// An idle floor in percent of one core: the waiting process's and the Wine server's.
struct Floor {
    double process = -1;
    double server = -1;
    double withServer() const { return process + std::max(server, 0.0); }
};

/// The idle floor of `waiters`, printed.
Floor floorOf(const Waiters& waiters)
{
    auto floor = WineIdleFloor::measure(waiters, kIdleMs);
    if (!floor)
        return {};
    std::printf("  idle floor, a Wine process with threads waiting %s: %.2f%% of one core, %s\n",
        WineIdleFloor::describe(waiters).c_str(), floor->percent(), serverText(*floor).c_str());
    return { floor->percent(), floor->serverPercent() };
}

/// The idle figure beside 1.3 x the floor of the waits the program makes, for
/// the process alone and with the Wine server (which does the waiting on
/// events for it), and beside the floor of the same periods by Sleep.
void printIdle(const std::string& what, const WineCpuWindow& cpu, const Floor& floor, const Floor& sleeps)
{
    double withServer = cpu.percent() + std::max(cpu.serverPercent(), 0.0);
    std::printf("  %s (no audio, %d s): %.2f%% of one core (limit %.2f%% = 1.3 x floor of its waits %.2f%%); with "
                "the wineserver %.2f%% (limit %.2f%% = 1.3 x %.2f%%); floor of the periods by Sleep %.2f%%\n",
        what.c_str(), kIdleMs / 1000, cpu.percent(), 1.3 * floor.process, floor.process, withServer,
        1.3 * floor.withServer(), floor.withServer(), sleeps.process);
    printThreads(cpu);
}

void idleBridge(bool wokenWaits, const Floor& floor, const Floor& sleeps)
{
    Bridge bridge;
    if (!bridge.start(wokenWaits))
        return;
    platform::sleepMs(kSettleMs);
    WineCpuWindow cpu(bridge.pid);
    platform::sleepMs(kIdleMs);
    cpu.close();
    printIdle(std::string("idle rackrunner.exe, empty chain, ")
            + (wokenWaits ? "woken hand-overs announced" : "polling engine"),
        cpu, floor, sleeps);
}

/// The instruments of the silent synthcell: the SDK's Note Expression Synth
/// as on Linux (when its Windows build is there) and the VST2 recorder test
/// plug-in, which does nothing.
struct Instrument {
    std::string path;
    tidewell::PluginFormat format = tidewell::PluginFormat::vst3;
};

std::vector<Instrument> silentInstruments()
{
    std::vector<Instrument> instruments;
    std::string bundle = std::string(TIDEWELL_WIN64_SDK_PLUGIN_DIR) + "/noteexpressionsynth.vst3";
    if (std::strlen(TIDEWELL_WIN64_SDK_PLUGIN_DIR) > 0 && std::filesystem::exists(bundle))
        instruments.push_back({ "Z:" + bundle, tidewell::PluginFormat::vst3 });
    instruments.push_back({ "Z:" TIDEWELL_VST2_TEST_PLUGIN_DIR "/vst2-recorder.dll", tidewell::PluginFormat::vst2 });
    return instruments;
}

/// The synth floors: the silent loop's waits, the periods by Sleep. A VST3
/// editor attached to the hidden host window at start-up does not keep a
/// silent synthcell rendering, so it idles on the same waits.
struct SynthFloors {
    Floor silent;
    Floor sleeps;
};

/// True when synthcell's log says the editor opened at start-up.
bool editorOpened(const std::filesystem::path& log)
{
    std::ifstream file(log);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return text.find("openGUI=1") != std::string::npos;
}

void idleSynthcell(const Instrument& instrument, const SynthFloors& floors)
{
    auto dir = std::filesystem::temp_directory_path()
        / ("tidewell-wine-bench-synth-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(dir);
    {
        SynthCellClient client;
        SynthCellClient::Settings settings;
        settings.synthcellPath = SYNTHCELL_PATH;
        settings.pluginPath = instrument.path;
        settings.format = instrument.format;
        settings.sampleRate = kRate;
        settings.blockSize = kBlock;
        settings.stdoutPath = (dir / "synthcell.out").string();
        settings.stderrPath = (dir / "synthcell.err").string();
        std::vector<float> left(kBlock), right(kBlock);
        int pid = 0;
        if (!client.start(settings) || !client.takeBlock(left.data(), right.data()))
            std::fprintf(stderr, "synthcell.exe failed: %s\n", client.errorText().c_str());
        else if ((pid = WineThreadCpu::findByCommandLine({ "synthcell", client.shmName() })) == 0)
            std::fprintf(stderr, "synthcell.exe on %s not found in Z:\\proc\n", client.shmName().c_str());
        if (pid != 0) {
            platform::sleepMs(kSettleMs); // silent from the first block on: synthcell idles
            WineCpuWindow cpu(pid);
            platform::sleepMs(kIdleMs);
            cpu.close();
            bool editor = editorOpened(dir / "synthcell.out");
            printIdle("silent synthcell.exe, " + std::filesystem::path(instrument.path).filename().string()
                    + (editor ? ", its editor attached hidden" : ""),
                cpu, floors.silent, floors.sleeps);
        }
        client.stop(5000);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

/// The helper processes this program starts as itself: "partner NAME WAIT
/// PID" and "floor NAME PID WAITER...". -1 for any other command line.
int helperMain(int argc, char** argv)
{
    if (argc >= 5 && std::strcmp(argv[1], "partner") == 0) {
        auto wait = std::strcmp(argv[3], "spin") == 0 ? EventPingPong::Wait::spin : EventPingPong::Wait::event;
        return EventPingPong::partnerMain(
            argv[2], wait, static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10)));
    }
    if (argc >= 4 && std::strcmp(argv[1], "floor") == 0) {
        std::vector<std::string> waiters(argv + 4, argv + argc);
        return WineIdleFloor::childMain(
            argv[2], static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)), waiters);
    }
    return -1;
}

const char* wineVersion()
{
    using Version = const char* (*)();
    auto version = reinterpret_cast<Version>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")));
    return version != nullptr ? version() : nullptr;
}

} // namespace

/// Without arguments every figure; otherwise only the sections named:
/// roundtrip, idle.
int main(int argc, char** argv)
{
    if (int code = helperMain(argc, argv); code >= 0)
        return code;
    const char* wine = wineVersion();
    double load = -1;
    std::ifstream("Z:\\proc\\loadavg") >> load;
    if (wine == nullptr || load < 0) {
        std::fprintf(
            stderr, "WineBench reads the Linux scheduler's figures through drive Z: and runs under Wine only\n");
        return 1;
    }
    std::printf("rackrunner.exe and synthcell.exe under Wine %s (%u Hz, %d-frame blocks)\n", wine, kRate, kBlock);
    std::printf("  machine load at the start: %.2f (1-minute average) on %u cores\n", load,
        std::thread::hardware_concurrency());
    if (wanted(argc, argv, "roundtrip")) {
        Limits limits = measureLimits();
        roundTrip(true, limits);
        roundTrip(false, limits);
    }
    if (wanted(argc, argv, "idle")) {
        Floor bridgeSleeps = floorOf(kBridgeSleeps);
        Floor waitsFloor = floorOf(kBridgeWaits);
        idleBridge(true, waitsFloor, bridgeSleeps);
        idleBridge(false, waitsFloor, bridgeSleeps);
        SynthFloors synthFloors { floorOf(kSynthWaits), floorOf(kSynthSleeps) };
        for (const Instrument& instrument : silentInstruments())
            idleSynthcell(instrument, synthFloors);
    }
    return 0;
}
