#pragma once

#include "PortableEnv.h"
#include "TestEnvironment.h"

#include "tidewell/SynthCellClient.h"

#include "engine/src/synth/SynthChannel.h"
#include "synthcell/host/InstrumentExchangeBlock.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace synthtest {

using Block = InstrumentExchangeBlock;

/// The synthcell program of this build.
std::string synthcellProgram();

/// The SDK's mda synths bundle (its first instrument is mda DX10); empty
/// when it has not been built.
std::string mdaBundle();

/// The SDK's Note Expression Synth, silent until it gets a note; empty when
/// it has not been built.
std::string synthBundle();

tidewell::MidiEvent noteOn(std::uint8_t pitch, std::uint8_t velocity = 100);
tidewell::MidiEvent noteOff(std::uint8_t pitch);
/// A record of `kind` (the status byte's high nibble) on channel 0.
tidewell::MidiEvent record(std::uint8_t kind, std::uint8_t number = 0, std::uint8_t velocity = 0);

/// Polls `condition` every 2 ms until it holds; false after `timeoutMs`.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000);

/// The largest magnitude in the first `frames` samples of both channels.
float peakOf(const std::vector<float>& left, const std::vector<float>& right, std::uint32_t frames);

/// Runs synthcell with `args` to its end (at most `timeoutMs`): its exit code
/// (none on timeout) and both of its streams.
struct SynthcellResult {
    std::optional<int> exitCode;
    std::string out;
    std::string err;
};
SynthcellResult runSynthcell(const std::vector<std::string>& args, int timeoutMs = 20000);

/// One synthcell started through the engine-side client on a fresh block,
/// with both of its streams in a temporary folder.
class SynthRun {
public:
    explicit SynthRun(const std::string& plugin);

    bool start();
    std::string out() const { return fixtures::readOutput(outPath()); }
    std::string err() const { return fixtures::readOutput(errPath()); }
    std::string outPath() const { return dir.file("synthcell.out"); }
    std::string errPath() const { return dir.file("synthcell.err"); }

    /// Waits until standard output (or the error stream) holds `text`,
    /// handing every announced block back meanwhile so that synthcell runs on.
    bool waitForOut(const std::string& text, int timeoutMs = 20000);
    bool waitForErr(const std::string& text, int timeoutMs = 20000);

    Block& block() const { return *tidewell::channelOf(client).exchangeBlock(); }

    /// Reads the announced block into `left`/`right` and hands it back; false
    /// when none is announced.
    bool drainBlock();
    /// Waits for the next block and hands it back; its peak.
    std::optional<float> takeBlock();
    /// Waits until the heartbeat has counted `beats` more.
    bool waitHeartbeats(std::uint32_t beats) const;

    fixtures::TempDir dir;
    tidewell::SynthCellClient::Settings settings;
    tidewell::SynthCellClient client;
    std::vector<float> left;
    std::vector<float> right;
};

} // namespace synthtest
