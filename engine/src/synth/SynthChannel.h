#pragma once

#include "tidewell/SynthCellClient.h"

#include "engine/src/child/ChildSupervisor.h"
#include "engine/src/child/ChildWait.h"
#include "synthcell/host/InstrumentExchangeBlock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class SharedMemory;
} // namespace platform

namespace tidewell {

class SynthClientWake;

/// What SynthCellClient hides: the exchange block, the child and the
/// mirrors of what this side wrote. The public class forwards here.
class SynthChannel {
public:
    using Error = SynthCellClient::Error;
    using Settings = SynthCellClient::Settings;

    SynthChannel();
    ~SynthChannel();
    SynthChannel(const SynthChannel&) = delete;
    SynthChannel& operator=(const SynthChannel&) = delete;

    /// Starts synthcell and waits until its first block is announced.
    bool start(const Settings& settings);
    bool ready() const noexcept { return isReady; }

    /// Writes up to 64 events for the next block synthcell renders, once it has
    /// taken the previous batch. synthcell takes events at the start of a pass
    /// only, so a block must be released between two batches.
    bool sendMidi(std::span<const MidiEvent> events);

    /// The non-waiting form for a real-time thread: writes the events only if
    /// synthcell has taken the previous batch; never records an error.
    bool sendMidiNow(std::span<const MidiEvent> events) noexcept;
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
    bool blockHeld() const noexcept { return held.has_value(); }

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
    /// The child's pid, its health and the tail of its log.
    ChildSupervisor& child() noexcept { return supervisor; }
    const ChildSupervisor& child() const noexcept { return supervisor; }
    /// The file synthcell's error stream goes to once started (its standard
    /// output when that alone is a file); empty when both go to this
    /// process's console.
    const std::string& logPath() const noexcept { return supervisor.logPath(); }
    /// Sends QUIT, keeps taking blocks so that synthcell is never stuck
    /// waiting for this side, and waits up to `timeoutMs` for the child to end;
    /// kills it after that. The child's exit code, or none without a child.
    std::optional<int> stop(int timeoutMs);

    Error error() const noexcept { return lastError; }
    const std::string& errorText() const noexcept { return lastErrorText; }
    const std::string& shmName() const noexcept { return name; }
    std::uint32_t blockSize() const noexcept { return settings.blockSize; }
    /// The back-end synthcell hosts the instrument through.
    PluginFormat format() const noexcept { return settings.format; }
    double sampleRate() const noexcept { return settings.sampleRate; }
    std::uint32_t pid() const noexcept;
    /// The block itself, for callers that inspect fields directly (tests, tools).
    InstrumentExchangeBlock* exchangeBlock() const noexcept { return block; }

private:
    template <typename Condition> WaitResult waitFor(Condition condition, int timeoutMs);
    template <typename Condition, typename Sleep> WaitResult waitFor(Condition condition, int timeoutMs, Sleep sleep);
    void sleepForBlock();
    void startWaking();
    bool fail(Error error, std::string text);
    bool failWait(WaitResult result, const std::string& what);
    bool childEnded();
    bool cancelled() const noexcept;
    bool createBlock();
    void flushTransport() noexcept;
    std::vector<std::string> commandLine() const;
    bool openChildBlock();
    bool waitQueueFree(std::uint32_t& count, const char* what);

    Settings settings;
    std::string name;
    std::unique_ptr<platform::SharedMemory> memory;
    InstrumentExchangeBlock* block = nullptr;
    std::unique_ptr<SynthClientWake> wake; ///< with woken waits only
    ChildSupervisor supervisor { "synthcell" };
    bool isReady = false;
    std::optional<TransportRecord> owedTransport; ///< set, not yet written: synthcell had not taken the last
    bool stopping = false; ///< stop() waits for the child whatever the cancel flag says

    std::uint32_t seenBlocks = 0; ///< renderedBlocks value of the last block read
    std::optional<std::uint32_t> held; ///< buffer of the block read and not released
    std::uint32_t taken[2] = { 0, 0 }; ///< mirrors of bufferTaken

    Error lastError = Error::none;
    std::string lastErrorText;
};

/// The channel behind a client, for the library's own classes and tests.
SynthChannel& channelOf(SynthCellClient& client) noexcept;
const SynthChannel& channelOf(const SynthCellClient& client) noexcept;
inline ChildSupervisor& supervisorOf(SynthCellClient& client) noexcept { return channelOf(client).child(); }

} // namespace tidewell
