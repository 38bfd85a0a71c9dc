// Figures for the instrument host: render time out of process against the
// same instrument in this process, the idle CPU of a silent synthcell, and
// how many blocks a note-on takes to be heard. Prints a table; never fails on
// speed.
#include "bench/IdleFloor.h"
#include "bench/StealTime.h"
#include "bench/ThreadCpu.h"
#include "platform/Clock.h"
#include "synthcell/host/InstrumentExchangeBlock.h"
#include "synthcell/vst3/Vst3Instrument.h"
#include "tidewell/SynthCellClient.h"
#include "tidewell/SynthCellRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace tidewell;

namespace {

using Block = InstrumentExchangeBlock;

constexpr double kSampleRate = 48000.0;
constexpr std::uint32_t kBlockSize = 256;
// Every render covers the same 4000 * 256 = 1,024,000 frames whatever its block size, so times for
// different sizes can be compared directly. At 32 frames that makes 32,000 blocks, at 64 it makes
// 16,000.
constexpr int kRenderBlocks = 4000; // about 21 s of audio at 256 frames
constexpr std::int64_t kRenderFrames = std::int64_t { kRenderBlocks } * kBlockSize;
constexpr std::int64_t kUnit = 256; // the chord pattern's step in frames, whatever the block size

std::string bundle(const char* name)
{
    auto path = std::filesystem::path(TIDEWELL_PLUGIN_DIR) / name;
    // A bundle that has not been built gives an empty string, which callers test to skip its
    // figures instead of trying to load it.
    return std::filesystem::exists(path) ? path.string() : std::string();
}

tidewell::MidiEvent note(std::uint8_t kind, std::uint8_t pitch, std::uint8_t velocity)
{
    // The kind goes into the high four bits of the status byte, leaving channel 0 in the low four.
    // inProcessSeconds() gets it back with status >> 4.
    return tidewell::midiEvent(kind << 4, pitch, velocity, 0);
}

// A chord every 32 steps of 256 frames, held for 16 steps: the instrument
// always sounds and has silent stretches too. The events of every step that
// starts within [frame, frame + blockSize).
std::vector<tidewell::MidiEvent> eventsOfBlock(std::int64_t frame, std::uint32_t blockSize)
{
    static const std::uint8_t chord[] = { 48, 55, 60, 64 };
    std::vector<tidewell::MidiEvent> events;
    // Rounding the division up finds the first step that starts at or after `frame`, so each step
    // lands in exactly one block. With 32-frame blocks, frame 32 gives step 1, whose start at 256
    // is not below 64, so there are no events; frame 256 gives step 1 again, and 256 < 288 accepts
    // it. The sizes used here (32, 64, 256) divide kUnit, so a step starts on its block's first
    // frame.
    for (std::int64_t step = (frame + kUnit - 1) / kUnit; step * kUnit < frame + blockSize; ++step) {
        std::int64_t phase = step % 32;
        // The root changes only every 32 steps, so the note-offs at phase 16 get the same pitches
        // as their note-ons. Step 32 starts 50, 57, 62, 66 and step 48 (48 / 32 = 1) ends those
        // four. The highest pitch is 64 + 2 * 4 = 72.
        auto root = static_cast<std::uint8_t>((step / 32) % 5);
        for (std::uint8_t pitch : chord) {
            auto shifted = static_cast<std::uint8_t>(pitch + 2 * root);
            if (phase == 0)
                events.push_back(note(Block::kNoteOn, shifted, 96));
            else if (phase == 16)
                events.push_back(note(Block::kNoteOff, shifted, 0));
        }
    }
    return events;
}

/// Swallows what the back-end writes to the console while it runs in here.
class QuietStreams {
public:
    // rdbuf(new) installs the new buffer and returns the previous one, so one call both redirects
    // the stream and saves what the destructor needs. The table is unaffected, as it goes through
    // std::printf.
    QuietStreams()
        : oldOut(std::cout.rdbuf(sink.rdbuf()))
        , oldErr(std::cerr.rdbuf(sink.rdbuf()))
    { }
    // The old buffers go back before `sink` is destroyed; otherwise std::cout and std::cerr would
    // keep pointing at a dead buffer.
    ~QuietStreams()
    {
        std::cout.rdbuf(oldOut);
        std::cerr.rdbuf(oldErr);
    }

private:
    // Must stay declared before the two pointers: members are initialised in declaration order,
    // and their initialisers use sink.rdbuf().
    std::ostringstream sink;
    std::streambuf* oldOut;
    std::streambuf* oldErr;
};

double inProcessSeconds(const std::string& plugin, std::uint32_t blockSize = kBlockSize)
{
    // Declared before the instrument and so destroyed after it, which keeps the output of the
    // instrument's teardown swallowed too.
    QuietStreams quiet;
    Vst3Instrument instrument;
    instrument.setup(kSampleRate, blockSize);
    if (!instrument.loadPlugin(plugin, kSampleRate))
        return -1;
    std::vector<float> left(blockSize);
    std::vector<float> right(blockSize);
    // The clock starts after loading and allocation. Building the events is inside the timed loop
    // here and in outOfProcess() alike, so it adds to both sides of the comparison.
    std::int64_t start = platform::monotonicNs();
    for (std::int64_t frame = 0; frame < kRenderFrames; frame += blockSize) {
        for (const auto& event : eventsOfBlock(frame, blockSize)) {
            // Velocity is scaled to 0 to 1: the pattern's 96 becomes about 0.76.
            if (event.status >> 4 == Block::kNoteOn)
                instrument.noteOn(0, event.data1, event.data2 / 127.0f, 0);
            else
                instrument.noteOff(0, event.data1, 0);
        }
        instrument.process(left.data(), right.data(), static_cast<std::int32_t>(blockSize));
    }
    return (platform::monotonicNs() - start) / 1e9;
}

SynthCellClient::Settings settingsFor(const std::string& plugin, std::uint32_t blockSize = kBlockSize)
{
    SynthCellClient::Settings settings;
    settings.synthcellPath = SYNTHCELL_PATH;
    settings.pluginPath = plugin;
    settings.sampleRate = kSampleRate;
    settings.blockSize = blockSize;
    settings.stdoutPath = "/dev/null";
    settings.stderrPath = "/dev/null";
    return settings;
}

struct OutOfProcess {
    // Stays -1 when synthcell does not start or a block fails; it is set only after the whole
    // render has succeeded.
    double seconds = -1;
    double hostCpu = 0;
    std::uint64_t rendered = 0;
};

OutOfProcess outOfProcess(const std::string& plugin, std::uint32_t blockSize = kBlockSize)
{
    OutOfProcess result;
    SynthCellClient client;
    SynthCellRenderer renderer(client);
    // The order matters: the renderer begins only on a client that has started, and the process id
    // below is read only after that.
    if (!client.start(settingsFor(plugin, blockSize)) || !renderer.begin())
        return result;
    std::vector<float> left(blockSize);
    std::vector<float> right(blockSize);
    auto pid = static_cast<pid_t>(client.pid());
    std::uint64_t cpuBefore = ThreadCpu::processNs(pid);
    std::int64_t start = platform::monotonicNs();
    for (std::int64_t frame = 0; frame < kRenderFrames; frame += blockSize) {
        auto events = eventsOfBlock(frame, blockSize);
        if (!renderer.renderBlock(events, left.data(), right.data()))
            return result;
    }
    // The wall time is taken before the CPU statistics are read, so reading /proc does not count
    // as rendering.
    result.seconds = (platform::monotonicNs() - start) / 1e9;
    // Has to be read before stop(): the per-thread statistics disappear with the process, and the
    // unsigned difference would then wrap.
    result.hostCpu = static_cast<double>(ThreadCpu::processNs(pid) - cpuBefore) / 1e9;
    result.rendered = renderer.renderedCount();
    client.stop(5000);
    return result;
}

void renderTimes()
{
    std::printf("render time, %d blocks of %u frames at %.0f Hz (%.1f s of audio):\n", kRenderBlocks, kBlockSize,
        kSampleRate, kRenderBlocks * kBlockSize / kSampleRate);
    const double audio = kRenderBlocks * kBlockSize / kSampleRate;
    for (const char* name : { "mda-vst3.vst3", "noteexpressionsynth.vst3" }) {
        const std::string plugin = bundle(name);
        if (plugin.empty()) {
            std::printf("  %-26s not built; run scripts/build-sdk-plugins\n", name);
            continue;
        }
        double inside = inProcessSeconds(plugin);
        OutOfProcess outside = outOfProcess(plugin);
        std::printf("  %-26s in process %7.3f s (%5.0fx real time), through synthcell %7.3f s (%5.0fx real time)\n",
            name, inside, audio / inside, outside.seconds, audio / outside.seconds);
        // Host CPU is divided by the blocks synthcell counted, with 0 printed if there were none;
        // the extra wall time is divided by the blocks requested. For example, 1.0 s outside
        // against 0.6 s inside is 0.4 s / 4000 = 100 us per block.
        std::printf("  %-26s %llu blocks rendered by synthcell, %.1f us host CPU per rendered block, "
                    "%.1f us wall per block more than in process\n",
            "", static_cast<unsigned long long>(outside.rendered),
            outside.rendered ? outside.hostCpu / outside.rendered * 1e6 : 0.0,
            (outside.seconds - inside) / kRenderBlocks * 1e6);
        if (std::string(name) == "mda-vst3.vst3")
            std::printf("  %-26s through synthcell / in process %.1f (limit 4)\n", "", outside.seconds / inside);
    }
}

// The same render of mda DX10 at smaller blocks: the per-block hand-over
// cost dominates there.
void renderBlockSizes()
{
    const std::string plugin = bundle("mda-vst3.vst3");
    if (plugin.empty())
        return;
    const double audio = kRenderFrames / kSampleRate;
    std::printf("mda DX10 through synthcell by block size (%.1f s of audio):\n", audio);
    // The audio stays the same while the number of hand-overs grows: 32-frame blocks need eight
    // times as many as 256-frame ones.
    for (std::uint32_t blockSize : { 32u, 64u, 256u }) {
        double inside = inProcessSeconds(plugin, blockSize);
        OutOfProcess outside = outOfProcess(plugin, blockSize);
        std::printf("  %3u frames: in process %7.3f s, through synthcell %7.3f s (%6.1fx real time%s), ratio %.1f\n",
            blockSize, inside, outside.seconds, audio / outside.seconds, blockSize == 32 ? ", limit 10x" : "",
            outside.seconds / inside);
    }
}

void idleCpu(const std::string& plugin)
{
    SynthCellClient client;
    if (!client.start(settingsFor(plugin)))
        return;
    std::vector<float> left(kBlockSize);
    std::vector<float> right(kBlockSize);
    client.takeBlock(left.data(), right.data()); // silent from here on: synthcell idles
    // Lets the work of starting up die down before the first CPU sample.
    platform::sleepMs(500);
    auto pid = static_cast<pid_t>(client.pid());
    // The floors are measured over the same seconds as synthcell, so that
    // both see the same host.
    double floor = 0;
    double floorOfWaits = 0;
    std::thread plainFloor([&] { floor = IdleFloor::shareOfCore({ 15000, 100000 }, 3000); });
    std::thread waitsFloor([&] {
        floorOfWaits = IdleFloor::shareOfCore({ 15000, 100000 }, 3000, { .sharedWordAndParent = true });
    });
    auto before = ThreadCpu::threadsOf(pid);
    std::int64_t start = platform::monotonicNs();
    platform::sleepMs(3000);
    // Threads are matched by id, so one that started during the window counts from 0.
    auto threads = ThreadCpu::since(before, ThreadCpu::threadsOf(pid));
    double used = static_cast<double>(ThreadCpu::totalNs(threads)) / 1e9;
    // The measured time is used, not the nominal 3 s, since a sleep may overrun and would inflate
    // the percentage.
    double wall = (platform::monotonicNs() - start) / 1e9;
    // Both joins must precede the printing: the threads write `floor` and `floorOfWaits` through
    // references without any lock, and destroying an unjoined std::thread terminates the program.
    plainFloor.join();
    waitsFloor.join();
    std::printf("idle CPU of a silent synthcell: %.2f %% of one core (%.1f ms CPU in %.1f s); limit %.2f %% = 1.3 x "
                "idle floor %.2f %% (threads waking every 15 and 100 ms); %.2f x the floor with the 15 ms thread "
                "waiting as the loop must, on a shared word with a pidfd check each period (%.2f %%)\n",
        used / wall * 100, used * 1e3, wall, 1.3 * floor * 100, floor * 100, used / wall / floorOfWaits,
        floorOfWaits * 100);
    // Time slices show how often a thread wakes: one waking every 15 ms comes to about 67 per
    // second.
    for (const auto& thread : threads)
        std::printf("  thread %d %-16s %.2f %%, %.0f time slices/s\n", thread.tid, thread.name.c_str(),
            static_cast<double>(thread.cpuNs) / 1e9 / wall * 100, static_cast<double>(thread.slices) / wall);
    client.stop(5000);
}

// Blocks from writing a note-on to the first block in which it sounds, and
// the wall time until that block is announced.
void noteLatency(const std::string& plugin)
{
    std::printf("note-on to audio:\n");
    for (bool idle : { false, true }) {
        // Each pass starts a fresh synthcell, so the note played in the first cannot still be
        // sounding in the second.
        SynthCellClient client;
        if (!client.start(settingsFor(plugin)))
            return;
        std::vector<float> left(kBlockSize);
        std::vector<float> right(kBlockSize);
        client.waitBlock(left.data(), right.data());
        if (idle) {
            client.releaseBlock(); // synthcell falls silent and idles
            platform::sleepMs(200);
        }
        const tidewell::MidiEvent on[] = { note(Block::kNoteOn, 60, 110) };
        // Taken before sendMidi(), so the cost of the write is part of the wait.
        std::int64_t written = platform::monotonicNs();
        client.sendMidi(on);
        int blocks = 0;
        double waitedUs = 0;
        // Gives up after 16 blocks, about 85 ms of audio. If all of them stay silent, `blocks`
        // ends at 16 and the table shows 17.
        for (; blocks < 16; ++blocks) {
            if (!client.takeBlock(left.data(), right.data()))
                break;
            if (blocks == 0)
                waitedUs = (platform::monotonicNs() - written) / 1e3;
            float peak = 0;
            for (std::uint32_t i = 0; i < kBlockSize; ++i)
                peak = std::max({ peak, std::fabs(left[i]), std::fabs(right[i]) });
            // The peak covers both channels, and sound in either one counts once it exceeds the
            // silence threshold.
            if (peak > Block::kSilencePeak)
                break;
        }
        std::printf("  %-34s heard in block %d after the write (1 = the next block), announced after %.0f us\n",
            idle ? "synthcell idle (silent)" : "synthcell waiting for the engine", blocks + 1, waitedUs);
        client.stop(5000);
    }
}

} // namespace

int main()
{
    std::printf("synthcell benchmarks (one run; figures vary with the machine and its load)\n\n");
    // Constructed before the first benchmark because share() counts from construction; the figure
    // printed at the end thus spans the whole run.
    StealTime steal;
    renderTimes();
    std::printf("\n");
    renderBlockSizes();
    std::printf("\n");
    const std::string synth = bundle("noteexpressionsynth.vst3");
    // The idle and latency figures both need this instrument, so the run ends here without it,
    // still with exit code 0.
    if (synth.empty()) {
        std::printf("noteexpressionsynth.vst3 not built; run scripts/build-sdk-plugins\n");
        return 0;
    }
    idleCpu(synth);
    std::printf("\n");
    noteLatency(synth);
    std::printf("\nprocessor time the hypervisor gave to other guests during the run: %.1f%%\n", steal.share() * 100);
    return 0;
}
