/*
 * Starts the real synthcell for tests, either run to its end with its streams captured or kept
 * running as a SynthRun driven through the client. The SynthRun constructor only fills in
 * settings, so a test can still change them before start(). The waits are polling loops, and those
 * for text also drain a block on each poll, which overwrites left and right.
 */
#include "SynthTestFixture.h"

#include "platform/ChildProcess.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cmath>

namespace synthtest {

std::string synthcellProgram() { return TIDEWELL_SYNTHCELL_PATH; }

std::string mdaBundle() { return fixtures::sdkPlugin("mda-vst3.vst3"); }

std::string synthBundle() { return fixtures::sdkPlugin("noteexpressionsynth.vst3"); }

tidewell::MidiEvent noteOn(std::uint8_t pitch, std::uint8_t velocity) { return tidewell::noteOn(0, pitch, velocity); }

tidewell::MidiEvent noteOff(std::uint8_t pitch) { return tidewell::noteOff(0, pitch); }

tidewell::MidiEvent record(std::uint8_t kind, std::uint8_t number, std::uint8_t velocity)
{
    // The shift leaves the low nibble, the channel, at zero: kind 0x9 becomes status 0x90.
    return tidewell::midiEvent(kind << 4, number, velocity, 0);
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    // Widened before multiplying, because 20000 ms is 20,000,000,000 ns, too large for a 32-bit
    // int.
    const std::int64_t deadline = platform::monotonicNs() + static_cast<std::int64_t>(timeoutMs) * 1'000'000;
    // The condition is tested before the deadline, so it runs at least once even with a timeout of
    // zero.
    while (!condition()) {
        if (platform::monotonicNs() >= deadline)
            return false;
        platform::sleepMs(2);
    }
    return true;
}

float peakOf(const std::vector<float>& left, const std::vector<float>& right, std::uint32_t frames)
{
    float peak = 0.0f;
    // Both vectors must hold at least `frames` samples; zero frames give a peak of 0.
    for (std::uint32_t i = 0; i < frames; ++i)
        peak = std::max({ peak, std::fabs(left[i]), std::fabs(right[i]) });
    return peak;
}

SynthcellResult runSynthcell(const std::vector<std::string>& args, int timeoutMs)
{
    fixtures::TempDir dir;
    SynthcellResult result;
    std::string error;
    auto child
        = platform::ChildProcess::start(synthcellProgram(), args, { dir.file("out.txt"), dir.file("err.txt") }, error);
    if (!child) {
        result.err = error; // why it did not start, for the failure message
        return result;
    }
    result.exitCode = child->waitForExit(timeoutMs);
    // exitCode stays empty after the kill, which is how a caller recognises a timeout.
    if (!result.exitCode)
        child->kill();
    child.reset();
    result.out = fixtures::readOutput(dir.file("out.txt"));
    result.err = fixtures::readOutput(dir.file("err.txt"));
    return result;
}

SynthRun::SynthRun(const std::string& plugin)
    : left(Block::kMaxFrames)
    , right(Block::kMaxFrames)
{
    settings.synthcellPath = synthcellProgram();
    settings.pluginPath = plugin;
    settings.sampleRate = 48000.0;
    settings.blockSize = 256;
    settings.shmName = fixtures::uniqueShmName("synth");
    settings.stdoutPath = outPath();
    settings.stderrPath = errPath();
}

bool SynthRun::start() { return client.start(settings); }

bool SynthRun::waitForOut(const std::string& text, int timeoutMs)
{
    return waitUntil(
        [&] {
            drainBlock();
            return out().find(text) != std::string::npos;
        },
        timeoutMs);
}

bool SynthRun::waitForErr(const std::string& text, int timeoutMs)
{
    return waitUntil(
        [&] {
            drainBlock();
            return err().find(text) != std::string::npos;
        },
        timeoutMs);
}

bool SynthRun::drainBlock()
{
    // Hands back a block the test may still hold before asking for another.
    client.releaseBlock();
    if (!client.readBlock(left.data(), right.data()))
        return false;
    client.releaseBlock();
    return true;
}

std::optional<float> SynthRun::takeBlock()
{
    if (!client.takeBlock(left.data(), right.data()))
        return std::nullopt;
    // The vectors are kMaxFrames long, so only the block's own frames are measured.
    return peakOf(left, right, client.blockSize());
}

bool SynthRun::waitHeartbeats(std::uint32_t beats) const
{
    const std::uint32_t start = client.heartbeat();
    // Unsigned subtraction survives a wrap of the counter: from 0xFFFFFFFF to 1 counts as 2 beats.
    // No block is handed back during this wait.
    return waitUntil([&] { return client.heartbeat() - start >= beats; });
}

} // namespace synthtest
