#pragma once

#include "tidewell/FxBridgeClient.h"

#include "engine/src/child/ChildSupervisor.h"
#include "engine/src/child/ChildWait.h"
#include "engine/src/child/HeartbeatWatch.h"
#include "rackrunner/exchange/FxExchangeBlock.h"
#include "rackrunner/exchange/FxTransportBlock.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class SharedMemory;
} // namespace platform

namespace tidewell {

class FxClientWake;

/// What FxBridgeClient hides: the exchange block, the child and the
/// mirrors of the counters this side writes. The public class forwards here.
class FxChannel {
public:
    using Error = FxBridgeClient::Error;
    using Settings = FxBridgeClient::Settings;
    using Launch = FxBridgeClient::Launch;
    using TryPull = FxBridgeClient::TryPull;
    using StreamInput = FxBridgeClient::StreamInput;
    using StreamOutput = FxBridgeClient::StreamOutput;

    FxChannel();
    ~FxChannel();
    FxChannel(const FxChannel&) = delete;
    FxChannel& operator=(const FxChannel&) = delete;

    /// Creates and initialises the exchange block (magic written last).
    bool open(const Settings& settings);

    /// Writes the job (with this channel's sample rate and block size), starts
    /// rackrunner on the block and waits until it is ready or has ended.
    /// Success means the bridge runs; slotStatus() says which plug-ins it got.
    bool launch(const FxJobFile& job, const Launch& launch);

    /// One status per chain slot once launch() has succeeded, from the job and
    /// the bridge's log (without one, Launch::logToConsole, loads stay unconfirmed).
    const std::vector<FxSlotStatus>& slotStatus() const noexcept { return statuses; }
    /// Slots that pass audio through although the job asked for a plug-in.
    std::size_t failedSlots() const noexcept;

    /// Waits for the bridge to report ready, then reads the latency reports.
    bool waitReady(int timeoutMs);
    bool ready() const noexcept { return isReady; }

    /// The real-time exchange, the pair an audio callback uses: neither waits
    /// nor records an error, and another thread may send commands meanwhile
    /// (sendCommand and these touch separate state). pushNow writes one block
    /// if the input ring has room and fewer than maxInFlight blocks are
    /// unpulled; pullNow reads the next output block if it is there. `failed`
    /// means the bridge is gone or broke the protocol. The calls that wait are
    /// FxBlockPump's; processStream is the offline one.
    bool pushNow(const float* left, const float* right) noexcept;
    TryPull pullNow(float* left, float* right) noexcept;
    /// Blocks the bridge has taken and given back so far, for telling a
    /// working bridge from a hung one; any thread.
    bool setTransport(const Transport& transport) noexcept;
    std::uint64_t progressMark() const noexcept;
    /// The bridge holds input it has not answered yet; any thread.
    bool owesOutput() const noexcept;
    /// The bridge's heartbeat counter; any thread.
    std::uint32_t heartbeat() const noexcept;

    /// Blocks pushed and not yet pulled.
    std::uint32_t blocksInFlight() const noexcept { return inWrite - outRead; }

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
    const std::vector<int>& slotLatencies() const noexcept { return latencies; }
    int totalLatency() const noexcept;
    /// Output position in frames from the latest progress report.
    std::uint32_t progressFrames() const noexcept { return progress; }
    /// Reports overwritten before they were read, or with a key that fits nothing.
    std::uint32_t droppedReports() const noexcept { return dropped; }

    /// True as soon as the bridge's heartbeat moves, false if it does not
    /// within `withinMs` (it moves every 100 ms while the bridge runs).
    bool heartbeatAdvanced(int withinMs);

    /// The child's exit code once it has ended; none while it runs or without a child.
    std::optional<int> exitCode();
    /// The child's pid, its health and the tail of its log.
    ChildSupervisor& child() noexcept { return supervisor; }
    const ChildSupervisor& child() const noexcept { return supervisor; }
    /// The file rackrunner's log goes to once launched: Launch::logPath or the
    /// one the client named; empty when it goes to this process's console.
    const std::string& logPath() const noexcept { return supervisor.logPath(); }

    /// Clears runFlag and waits up to `timeoutMs` for the child to end; kills
    /// it after that. The child's exit code, or none without a child.
    std::optional<int> stop(int timeoutMs);

    Error error() const noexcept { return lastError; }
    const std::string& errorText() const noexcept { return lastErrorText; }
    const std::string& shmName() const noexcept { return name; }
    std::uint32_t blockSize() const noexcept { return settings.blockSize; }
    double sampleRate() const noexcept { return settings.sampleRate; }

    // The waiting calls FxBlockPump offers, each bounded by settings.timeoutMs.
    bool pushWaiting(const float* left, const float* right);
    bool pullWaiting(float* left, float* right);
    bool bridgeReady() const noexcept;
    bool outputAvailable() const noexcept;

private:
    template <typename Condition, typename Sleep> WaitResult waitFor(Condition condition, int timeoutMs, Sleep sleep);
    template <typename Condition> WaitResult waitFor(Condition condition, int timeoutMs);
    bool fail(Error error, std::string text);
    bool failWait(WaitResult result, const std::string& what);
    bool checkChild();
    bool cancelled() const noexcept;
    void readSlotStatus(const FxJobFile& job, const std::string& logPath);
    bool initialiseBlock();
    bool createTransportBlock();
    std::uint32_t inputPending();
    bool inputRoom();
    void writeInput(const float* left, const float* right) noexcept;
    void readOutput(float* left, float* right) noexcept;
    void sleepForOutput(std::int64_t ns);
    void sleepForInputRoom(std::int64_t ns);
    void applyReport(const FxReport& report);

    Settings settings;
    std::string name;
    std::unique_ptr<platform::SharedMemory> memory;
    FxExchangeBlock* block = nullptr;
    std::unique_ptr<FxClientWake> wake; ///< with woken waits only
    // With the transport announced: its block and the next input block's record.
    std::unique_ptr<platform::SharedMemory> transportMemory;
    FxTransportBlock* transportBlock = nullptr;
    TransportRecord nextTransport {};
    ChildSupervisor supervisor { "rackrunner" };
    bool isReady = false;
    HeartbeatWatch beats; ///< pullNow's, while a block is owed

    // Mirrors of the counters this side writes.
    std::uint32_t inWrite = 0;
    std::uint32_t outRead = 0;
    std::uint32_t cmdWrite = 0;

    std::uint32_t reportRead = 0;
    std::optional<std::size_t> chainSlots;
    std::vector<int> latencies;
    std::vector<FxSlotStatus> statuses;
    std::uint32_t progress = 0;
    std::uint32_t dropped = 0;

    std::array<float, FxExchangeBlock::kMaxFrames> scratchL {};
    std::array<float, FxExchangeBlock::kMaxFrames> scratchR {};
    std::array<float, FxExchangeBlock::kMaxFrames> scratchOutL {};
    std::array<float, FxExchangeBlock::kMaxFrames> scratchOutR {};

    Error lastError = Error::none;
    std::string lastErrorText;
};

static_assert(FxBridgeClient::kMaxFrames == FxExchangeBlock::kMaxFrames);
static_assert(FxBridgeClient::kMaxInFlight == FxExchangeBlock::kOutSlots);

/// The channel behind a client, for the library's own classes and tests.
FxChannel& channelOf(FxBridgeClient& client) noexcept;
const FxChannel& channelOf(const FxBridgeClient& client) noexcept;
inline ChildSupervisor& supervisorOf(FxBridgeClient& client) noexcept { return channelOf(client).child(); }

} // namespace tidewell
