// Figures for the effect bridge: offline speed in-process versus through
// rackrunner, the bridge's own cost per block, the real-time round trip,
// idle CPU and start-up time. Prints a table; never fails on speed.

#include "engine/FxBridgeClient.h"
#include "engine/FxEditorControl.h"
#include "engine/FxJobFile.h"
#include "rackrunner/chain/JuceFxEngine.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <juce_events/juce_events.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr int kBlock = 256;

std::string pluginDir() { return std::string(std::getenv("HOME")) + "/.cache/tidewell-hosts/plugins/vst3/"; }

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

/// CPU seconds used so far by the process whose command line mentions `needle`.
double cpuSecondsOf(const std::string& needle)
{
    DIR* proc = opendir("/proc");
    double result = -1;
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream cmdline("/proc/" + pid + "/cmdline");
        std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (args.find(needle) == std::string::npos || args.find("rackrunner") == std::string::npos)
            continue;
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        auto close = text.rfind(')');
        std::vector<std::string> fields;
        std::string field;
        for (char c : text.substr(close + 2)) {
            if (c == ' ') {
                fields.push_back(field);
                field.clear();
            } else {
                field += c;
            }
        }
        double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
        result = (std::stod(fields[11]) + std::stod(fields[12])) / ticks; // utime + stime
    }
    if (proc)
        closedir(proc);
    return result;
}

struct Bridge {
    FxBridgeClient client;
    std::string dir;
    double startSeconds = 0;

    bool start(const FxJobFile& job, int maxInFlight = 4)
    {
        dir = std::filesystem::temp_directory_path() / ("tidewell-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        FxBridgeClient::Settings settings;
        settings.sampleRate = kRate;
        settings.blockSize = kBlock;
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
        client.stop(5000);
        std::filesystem::remove_all(dir);
    }
};

std::vector<float> testSignal(int frames)
{
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        samples[static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 220 * i / kRate));
    return samples;
}

double offlineInProcess(const FxJobFile& job, const std::vector<float>& input)
{
    juce::ScopedJuceInitialiser_GUI juce;
    JuceFxEngine engine;
    for (const auto& slot : job.chain)
        engine.chain.push_back({ slot.type, slot.path, slot.presetB64, slot.bypass });
    engine.prepare(kRate, kBlock);
    std::vector<float> left = input, right = input;
    std::int64_t begin = platform::monotonicNs();
    for (std::size_t at = 0; at + kBlock <= left.size(); at += kBlock)
        engine.processStereo(left.data() + at, right.data() + at, kBlock);
    double elapsed = seconds(begin, platform::monotonicNs());
    engine.release();
    return elapsed;
}

double offlineThroughBridge(const FxJobFile& job, const std::vector<float>& input, double* bridgeCpu)
{
    Bridge bridge;
    if (!bridge.start(job))
        return NAN;
    std::vector<float> outLeft(input.size()), outRight(input.size());
    double cpuBefore = cpuSecondsOf(bridge.client.shmName());
    std::int64_t begin = platform::monotonicNs();
    bridge.client.process(input.data(), input.data(), outLeft.data(), outRight.data(), static_cast<int>(input.size()));
    double elapsed = seconds(begin, platform::monotonicNs());
    if (bridgeCpu != nullptr)
        *bridgeCpu = cpuSecondsOf(bridge.client.shmName()) - cpuBefore;
    return elapsed;
}

void roundTrip(const FxJobFile& job, bool editorsOpen = false)
{
    Bridge bridge;
    if (!bridge.start(job, 1))
        return;
    if (editorsOpen) {
        FxEditorControl editors(bridge.client, bridge.dir + "/job.json");
        for (std::size_t slot = 0; slot < job.chain.size(); ++slot)
            editors.open(static_cast<std::int32_t>(slot));
        platform::sleepMs(1500); // let the editors come up and start drawing
    }
    std::vector<float> left(kBlock, 0.1f), right(kBlock, 0.1f), outLeft(kBlock), outRight(kBlock);
    std::vector<double> micros;
    const std::int64_t period = static_cast<std::int64_t>(1e9 * kBlock / kRate);
    std::int64_t next = platform::monotonicNs();
    for (int i = 0; i < 2000; ++i) {
        next += period;
        std::int64_t begin = platform::monotonicNs();
        if (!bridge.client.push(left.data(), right.data()) || !bridge.client.pull(outLeft.data(), outRight.data()))
            break;
        micros.push_back(static_cast<double>(platform::monotonicNs() - begin) / 1e3);
        platform::sleepUntilNs(next);
    }
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))]; };
    std::printf("  round trip, 256 frames, real-time pacing (%zu blocks, %zu slots%s):\n", micros.size(),
        job.chain.size(), editorsOpen ? ", every editor open" : "");
    std::printf("    p50 %.0f us   p99 %.0f us   max %.0f us   (block period %.0f us)\n", at(0.5), at(0.99),
        micros.back(), static_cast<double>(period) / 1e3);
}

void idleCpu()
{
    Bridge bridge;
    if (!bridge.start({}))
        return;
    double before = cpuSecondsOf(bridge.client.shmName());
    platform::sleepMs(3000);
    double used = cpuSecondsOf(bridge.client.shmName()) - before;
    std::printf("  idle bridge (empty chain, no audio, 3 s): %.2f%% of one core\n", used / 3.0 * 100.0);
}

void startUp(const FxJobFile& job)
{
    std::string home = std::filesystem::temp_directory_path() / ("tidewell-bench-home-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    std::string previous = std::getenv("HOME");
    double cold = 0, warm = 0;
    {
        setenv("HOME", home.c_str(), 1);
        Bridge bridge;
        bridge.start(job);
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

} // namespace

int main()
{
    FxJobFile chain = demoChain();
    std::printf(
        "rackrunner figures (%u Hz, %d-frame blocks, chain of %zu plug-ins)\n", kRate, kBlock, chain.chain.size());

    auto input = testSignal(kRate * 30);
    double audioSeconds = static_cast<double>(input.size()) / kRate;
    double inProcess = offlineInProcess(chain, input);
    double bridged = offlineThroughBridge(chain, input, nullptr);
    std::printf("  offline, 30 s of audio: in-process %.3f s (%.0fx real time), through rackrunner %.3f s (%.0fx)\n",
        inProcess, audioSeconds / inProcess, bridged, audioSeconds / bridged);

    double bridgeCpu = 0;
    double empty = offlineThroughBridge({}, input, &bridgeCpu);
    double blocks = static_cast<double>(input.size()) / kBlock;
    std::printf("  empty chain, offline: %.2f us wall per block, rackrunner CPU %.2f us per block\n",
        empty / blocks * 1e6, bridgeCpu / blocks * 1e6);

    roundTrip({});
    roundTrip(chain);
    if (std::getenv("DISPLAY") != nullptr)
        roundTrip(chain, true);
    else
        std::printf("  (no DISPLAY: run under xvfb-run -a for the figure with editors open)\n");
    idleCpu();
    startUp(chain);
    return 0;
}
