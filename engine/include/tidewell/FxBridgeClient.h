#pragma once

#include "tidewell/ChildInfo.h"
#include "tidewell/ClientError.h"
#include "tidewell/FxJobFile.h"
#include "tidewell/FxSlotStatus.h"
#include "tidewell/Transport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidewell {

class FxChannel;

/// The engine's end of one rackrunner channel: it creates and initialises the
/// exchange block, starts rackrunner on it, moves stereo blocks through the
/// rings, sends commands, reads the reports, and stops the child again.
/// Every wait has a timeout; a child that dies or hangs is reported through
/// error() and errorText(), never waited on for ever. Not thread-safe: one
/// thread drives one client.
class FxBridgeClient {
public:
    static constexpr std::uint32_t kMaxFrames = 256; ///< the longest block
    static constexpr std::uint32_t kMaxInFlight = 8; ///< the output ring's slots

    using Error = ClientError;

    struct Settings {
        double sampleRate = 48000.0; ///< whole hertz, as the exchange block holds it
        std::uint32_t blockSize = 256; ///< frames per block, 1 to 256
        std::uint32_t firstCounter = 0; ///< start value of the audio and report counters
        int timeoutMs = 5000; ///< longest wait for one block or one command slot
        int maxInFlight = 4; ///< blocks pushNow and processStream keep unpulled, 1 to 8
        /// Sleep and wake through the block instead of polling: announced to
        /// rackrunner before magic, so each side's wait for the other ends as
        /// soon as the other has moved its counter. Off: the polling protocol
        /// of an engine that knows nothing of it.
        bool wokenWaits = true;
        /// How long a wait polls without sleeping before it sleeps. -1: 50 us
        /// with woken waits, 2000 us without. Without them the bridge sleeps
        /// 1 ms whenever it finds no input, so an engine that refills the
        /// input ring within microseconds keeps it busy; polling rendering is
        /// then many times faster with 2 ms than with 0.
        int busyWaitUs = -1;
        /// Give the plug-ins the engine's transport: the first block's,
        /// then setTransport's. rackrunner hands each effect a play head
        /// with it. None: no play head, as for an engine that knows nothing
        /// of it.
        std::optional<Transport> transport;
        std::string shmName; ///< empty: a fresh unique name
        /// Raised by the caller (a Ctrl-C handler, say) to end any wait at once.
        const std::atomic<bool>* cancel = nullptr;
    };

    struct Launch {
        std::string rackrunnerPath;
        std::string jobPath; ///< where the job file is written
        /// rackrunner's error stream, its log, goes here; empty: a file the
        /// client names in the temporary folder (see logPath()) and removes
        /// when it is destroyed.
        std::string logPath;
        /// rackrunner writes to this process's error stream instead of a file
        /// (logPath is not used); its slot loads then stay unconfirmed.
        bool logToConsole = false;
        int readyTimeoutMs = 30000;
    };

    FxBridgeClient();
    ~FxBridgeClient();
    FxBridgeClient(const FxBridgeClient&) = delete;
    FxBridgeClient& operator=(const FxBridgeClient&) = delete;

    /// Opens the channel and launches rackrunner on it: open() and launch().
    bool start(const Settings& settings, const FxJobFile& job, const Launch& launch);

    /// Creates and initialises the exchange block (magic written last), for an
    /// engine that starts rackrunner itself or through launch().
    bool open(const Settings& settings);

    /// Writes the job (with this channel's sample rate and block size), starts
    /// rackrunner on the block and waits until it is ready or has ended.
    /// Success means the bridge runs; slotStatus() says which plug-ins it got.
    bool launch(const FxJobFile& job, const Launch& launch);

    /// One status per chain slot once launch() has succeeded, from the job and
    /// the bridge's log (without one, Launch::logToConsole, loads stay unconfirmed).
    const std::vector<FxSlotStatus>& slotStatus() const noexcept;
    /// Slots that pass audio through although the job asked for a plug-in.
    std::size_t failedSlots() const noexcept;

    /// Waits for the bridge to report ready, then reads the latency reports.
    bool waitReady(int timeoutMs);
    bool ready() const noexcept;

    /// What pullNow found: a block, none yet (the caller plays silence or the
    /// dry input and counts a late block), or a bridge that is gone or broke
    /// the protocol.
    enum class TryPull { block, notYet, failed };

    /// The real-time exchange, the pair an audio callback uses: neither waits
    /// nor records an error, and another thread may send commands meanwhile
    /// (sendCommand and these touch separate state). pushNow writes one block
    /// if the input ring has room and fewer than maxInFlight blocks are
    /// unpulled; pullNow reads the next output block if it is there. `failed`
    /// means the bridge is gone (its heartbeat stood still for 2 s while a
    /// block was owed) or broke the protocol. The calls that wait are
    /// FxBlockPump's; processStream is the offline one.
    bool pushNow(const float* left, const float* right) noexcept;
    TryPull pullNow(float* left, float* right) noexcept;
    /// The transport of the next block pushed; every block after it moves it
    /// on by its frames at its tempo until the next call. Before launch() it
    /// is the first block's and announces the transport (Settings::transport);
    /// after, false when it was not announced or the record is not one a
    /// transport can hold. Never waits, any time but during a push.
    bool setTransport(const Transport& transport) noexcept;
    /// Blocks the bridge has taken and given back so far, for telling a
    /// working bridge from a hung one; any thread.
    std::uint64_t progressMark() const noexcept;
    /// The bridge holds input it has not answered yet; any thread.
    bool owesOutput() const noexcept;
    /// The bridge's heartbeat counter; any thread.
    std::uint32_t heartbeat() const noexcept;

    /// Blocks pushed and not yet pulled.
    std::uint32_t blocksInFlight() const noexcept;

    /// Gives one block of the stream to the chain: `frames` frames per channel
    /// (blockSize(), or fewer for the stream's last block); false stops the stream.
    using StreamInput = std::function<bool(float* left, float* right, int frames)>;
    /// Takes one block of the chain's output, in order, as many frames as the
    /// matching input block had; false stops the stream.
    using StreamOutput = std::function<bool(const float* left, const float* right, int frames)>;
    /// Runs a stream of `frames` frames through the chain, keeping up to
    /// maxInFlight blocks in the rings from its first block to its last, so
    /// the bridge never meets an empty ring mid-stream. Needs nothing in
    /// flight when called. A stream stopped by a callback fails with
    /// Error::cancelled and leaves its blocks in flight.
    bool processStream(std::int64_t frames, const StreamInput& input, const StreamOutput& output);

    /// Queues one command record, waiting for room in the command ring.
    bool sendCommand(std::int32_t slot, std::string_view name, float value);

    /// Reads new report records; pullNow, the stream and waitReady do this as well.
    void pollReports();
    /// Latency in samples per chain slot, from the latest prepare.
    const std::vector<int>& slotLatencies() const noexcept;
    int totalLatency() const noexcept;
    /// Output position in frames from the latest progress report.
    std::uint32_t progressFrames() const noexcept;
    /// Reports overwritten before they were read, or with a key that fits nothing.
    std::uint32_t droppedReports() const noexcept;

    /// True as soon as the bridge's heartbeat moves, false if it does not
    /// within `withinMs` (it moves every 100 ms while the bridge runs).
    bool heartbeatAdvanced(int withinMs);

    /// The child's exit code once it has ended; none while it runs or without a child.
    std::optional<int> exitCode();
    /// The child's pid, how it ended and the last `logLines` lines of its log.
    ChildInfo child(std::size_t logLines = 20);
    /// The file rackrunner's log goes to once launched: Launch::logPath or the
    /// one the client named; empty when it goes to this process's console.
    const std::string& logPath() const noexcept;

    /// Clears runFlag and waits up to `timeoutMs` for the child to end; kills
    /// it after that. The child's exit code, or none without a child.
    std::optional<int> stop(int timeoutMs);

    Error error() const noexcept;
    const std::string& errorText() const noexcept;
    const std::string& shmName() const noexcept;
    std::uint32_t blockSize() const noexcept;
    double sampleRate() const noexcept;

private:
    friend FxChannel& channelOf(FxBridgeClient& client) noexcept;
    friend const FxChannel& channelOf(const FxBridgeClient& client) noexcept;

    std::unique_ptr<FxChannel> channel;
};

} // namespace tidewell
