#pragma once

#include "tidewell/ChildInfo.h"
#include "tidewell/ClientError.h"
#include "tidewell/MidiEvent.h"
#include "tidewell/PluginFormat.h"
#include "tidewell/Transport.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tidewell {

class SynthChannel;

/// The engine's end of one synthcell process: it creates the exchange block
/// (or lets synthcell create it), starts synthcell with this process as its
/// parent, writes MIDI events, commands and presets by the block's rules,
/// takes the rendered blocks, reads the published state and the heartbeat,
/// and stops the process again. Every wait has a timeout; a child that dies or
/// hangs is reported through error() and errorText(), never waited on for ever.
/// Not thread-safe: one thread drives one client.
class SynthCellClient {
public:
    using Error = ClientError;

    struct Settings {
        std::string synthcellPath;
        std::string pluginPath;
        PluginFormat format = PluginFormat::vst3;
        std::uint32_t channel = 0;
        double sampleRate = 48000.0;
        std::uint32_t blockSize = 256; ///< 1 to 256 frames
        std::string shmName; ///< empty: a fresh unique name
        /// Create the block here and start synthcell with "--open"; otherwise
        /// synthcell creates it and this side opens it once it exists.
        bool engineCreatesBlock = true;
        std::string presetFile; ///< applied by synthcell at start-up; empty: none
        /// The class of a VST3 bundle with several, by name or class id
        /// ("--class"); empty: synthcell's choice, the first instrument class.
        std::string pluginClass;
        bool watchParent = true; ///< synthcell ends when its parent is gone
        std::uint32_t parentPid = 0; ///< the parent it watches; 0: this process
        /// synthcell's standard output and standard error, its log. A stream
        /// without a path goes to a file the client names in the temporary
        /// folder (both into one; see logPath()) and removes when it is destroyed.
        std::string stdoutPath;
        std::string stderrPath;
        /// A stream without a path is this process's own instead of a file.
        bool logToConsole = false;
        int startTimeoutMs = 30000; ///< longest wait for the first rendered block
        int timeoutMs = 5000; ///< longest wait for a block or a free queue
        /// Sleep and wake through the block instead of polling every
        /// millisecond: announced to synthcell in the block. Off: the polling
        /// protocol of an engine that knows nothing of it.
        bool wokenWaits = true;
        /// Announce that the events' frameOffset is written, so notes start
        /// on their frame within the block. Off: every event starts its
        /// block, whatever its offset bytes hold.
        bool frameOffsets = true;
        /// Give the instrument the engine's transport: the first block's,
        /// then setTransport's, each moved on by synthcell for the blocks
        /// after it. None: the instrument gets what an engine that knows
        /// nothing of it gives (a fixed 120 BPM in 4/4 for VST3).
        std::optional<Transport> transport;
        /// An offline render: synthcell tells the plug-in ("--offline").
        bool offline = false;
        /// Raised by the caller (a Ctrl-C handler, say) to end any wait but
        /// stop()'s at once.
        const std::atomic<bool>* cancel = nullptr;
    };

    SynthCellClient();
    ~SynthCellClient();
    SynthCellClient(const SynthCellClient&) = delete;
    SynthCellClient& operator=(const SynthCellClient&) = delete;

    /// Starts synthcell and waits until its first block is announced.
    bool start(const Settings& settings);
    /// start() has succeeded: synthcell has announced its first block.
    bool ready() const noexcept;

    /// Writes up to 64 events for the next block synthcell renders, once it has
    /// taken the previous batch. synthcell takes events at the start of a pass
    /// only, so a block must be released between two batches.
    bool sendMidi(std::span<const MidiEvent> events);

    /// The non-waiting form for a real-time thread: writes the events only if
    /// synthcell has taken the previous batch; never records an error.
    bool sendMidiNow(std::span<const MidiEvent> events) noexcept;
    /// The transport of the next block synthcell starts rendering (the one
    /// after the block it may be rendering now): the latest call wins, and
    /// synthcell moves it on by a block for every block after it. False when
    /// the transport was not announced (Settings::transport) or the record
    /// is not one a transport can hold. Never waits.
    bool setTransport(const Transport& transport) noexcept;
    /// Events written and not yet taken by synthcell; any thread.
    bool midiPending() const noexcept;

    /// Writes up to 8 command codes as one batch (OPEN_GUI 4, CLOSE_GUI 5,
    /// QUIT 6, ALL_NOTES_OFF 7), once the previous batch is taken.
    bool sendCommands(std::span<const std::uint32_t> codes);

    /// Writes a preset (1 to 65535 bytes) into presetIn, bytes before length,
    /// once the previous one is taken. synthcell rejects presets below 100 bytes.
    bool sendPreset(std::string_view bytes);

    /// True when synthcell has announced a block this side has not read yet.
    bool blockReady();
    /// Copies the announced block (blockSize frames per channel) without
    /// handing its buffer back yet. False when no block is ready.
    bool readBlock(float* left, float* right);
    /// Waits for the next block and copies it, keeping its buffer like readBlock.
    bool waitBlock(float* left, float* right);
    /// Hands the buffer of the block read last back to synthcell.
    void releaseBlock();
    /// Waits for the next block, copies it and hands its buffer back.
    bool takeBlock(float* left, float* right);
    /// A block was read and its buffer not yet handed back.
    bool blockHeld() const noexcept;

    /// The latest published state, accepted once two copies taken a moment
    /// apart agree (retried until the timeout, since synthcell may be writing
    /// a publication meanwhile). None before the first publication, and none
    /// with a timeout error when the copies kept differing.
    std::optional<std::string> publishedState();

    std::uint32_t renderedBlocks() const noexcept;
    std::uint32_t heartbeat() const noexcept;
    /// True as soon as the heartbeat moves, false if it does not within `withinMs`.
    bool heartbeatAdvanced(int withinMs);

    /// The child's exit code once it has ended; none while it runs.
    std::optional<int> exitCode();
    /// The child's pid, how it ended and the last `logLines` lines of its log.
    ChildInfo child(std::size_t logLines = 20);
    /// The file synthcell's error stream goes to once started (its standard
    /// output when that alone is a file); empty when both go to this
    /// process's console.
    const std::string& logPath() const noexcept;
    /// Sends QUIT, keeps taking blocks so that synthcell is never stuck
    /// waiting for this side, and waits up to `timeoutMs` for the child to end;
    /// kills it after that. The child's exit code, or none without a child.
    std::optional<int> stop(int timeoutMs);

    Error error() const noexcept;
    const std::string& errorText() const noexcept;
    const std::string& shmName() const noexcept;
    std::uint32_t blockSize() const noexcept;
    /// The back-end synthcell hosts the instrument through.
    PluginFormat format() const noexcept;
    double sampleRate() const noexcept;
    std::uint32_t pid() const noexcept;

private:
    friend SynthChannel& channelOf(SynthCellClient& client) noexcept;
    friend const SynthChannel& channelOf(const SynthCellClient& client) noexcept;

    std::unique_ptr<SynthChannel> channel;
};

} // namespace tidewell
