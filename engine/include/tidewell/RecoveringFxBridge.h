#pragma once

#include "tidewell/FxBridgeClient.h"
#include "tidewell/FxJobFile.h"
#include "tidewell/RecoveryPolicy.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidewell {

class RecoveryWorker;

/// An effect chain in rackrunner that comes back when rackrunner dies or
/// hangs: a watcher thread notices, stops it, tells the engine, and starts a
/// new one with the same job and the states of the latest captures. The
/// real-time calls (push, pull) never wait longer than asked; while the chain
/// is away they answer silence or the dry input and count the blocks lost.
///
/// Threads: push and pull on one real-time thread; capture, sendCommand and
/// stop on any other one.
class RecoveringFxBridge {
public:
    struct Setup {
        FxBridgeClient::Settings settings;
        FxBridgeClient::Launch launch;
        FxJobFile job;
        RecoveryPolicy policy;
        RecoveryCallback onEvent; ///< on the watcher thread; may be empty
    };

    RecoveringFxBridge();
    ~RecoveringFxBridge();
    RecoveringFxBridge(const RecoveringFxBridge&) = delete;
    RecoveringFxBridge& operator=(const RecoveringFxBridge&) = delete;

    /// Opens the channel and launches the first rackrunner; false with the
    /// reason in errorText(). Nothing is watched before it succeeds.
    bool start(const Setup& setup);

    /// Real-time: hands one block to the chain, or keeps it for the dry
    /// answer while the chain is away. False when the chain had no room.
    bool push(const float* left, const float* right) noexcept;
    /// Real-time: the transport of the next block pushed, moved on by a
    /// block for each one after it; a relaunched rackrunner goes on from
    /// where the blocks are. False without Setup::settings::transport, which
    /// announces it, or for a record a transport cannot hold.
    bool setTransport(const Transport& transport) noexcept;

    enum class Pull {
        block, ///< the chain's output
        notYet, ///< nothing within `waitUs`; nothing written
        away, ///< the chain is away: silence or the dry input written
    };
    /// Real-time: the next output block, waiting (spinning) up to `waitUs`.
    Pull pull(float* left, float* right, int waitUs) noexcept;

    /// Captures the slot's state; a relaunch restores it. False when the
    /// chain is away or gave no state in time.
    bool capture(std::int32_t slot, int timeoutMs = 5000);
    /// The state a relaunch would give the slot: its latest capture or the
    /// job's preset.
    std::string slotState(std::int32_t slot);
    bool sendCommand(std::int32_t slot, std::string_view name, float value);

    RecoveryState state() const noexcept;
    std::uint64_t blocksLost() const noexcept;
    int relaunches() const noexcept;
    /// The running child's pid; 0 while none runs.
    std::uint32_t pid();
    /// The running child's slot statuses (see FxBridgeClient::slotStatus);
    /// empty while none runs.
    std::vector<FxSlotStatus> slotStatus();

    /// Stops the watcher and rackrunner. No real-time call may run meanwhile.
    void stop();

    const std::string& errorText() const noexcept { return lastErrorText; }
    /// What kind of failure the last failed start() was.
    FxBridgeClient::Error error() const noexcept { return lastError; }

private:
    bool launchChild(std::string& error, FxBridgeClient::Error& kind);
    void endChild(RecoveryEvent& event);
    void captureAll();
    Pull answerWithoutChild(float* left, float* right) noexcept;
    void keepDry(const float* left, const float* right) noexcept;

    Setup setup;
    std::unique_ptr<FxBridgeClient> client;
    std::vector<std::string> states; ///< per slot, under the control lock
    std::int64_t lastCaptureNs = 0;
    std::unique_ptr<RecoveryWorker> worker;

    // Real-time thread only: blocks taken and answered, and the dry copies
    // of the blocks not answered yet.
    std::uint64_t pushed = 0;
    Transport nextTransport {}; ///< with the transport announced
    std::uint64_t answered = 0;
    static constexpr std::size_t kDrySlots = FxBridgeClient::kMaxInFlight;
    std::vector<float> dry;

    std::string lastErrorText;
    FxBridgeClient::Error lastError = FxBridgeClient::Error::none;
};

} // namespace tidewell
