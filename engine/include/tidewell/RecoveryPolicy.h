#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tidewell {

/// Where a recovering client is: its child works, it is away (being brought
/// back, or failed and waiting for the next attempt), or it has stopped for good.
enum class RecoveryState { working, away, stopped };

/// Whether and how a client brings its child back after it died or hung.
struct RecoveryPolicy {
    /// Relaunches allowed within `windowMs`; 0: none, the client stays
    /// stopped after the first failure.
    int maxRelaunches = 0;
    int windowMs = 60'000;
    /// A child that fails again this soon after its relaunch keeps counting
    /// against maxRelaunches for good, so a plug-in that always crashes is
    /// given up on however long the window.
    int quickFailureMs = 5'000;
    /// How long a child may owe output without moving before it counts as
    /// hung; 0: ten block periods, at least 50 ms.
    int hangMs = 0;
    /// How long a failed child is asked to stop before it is killed.
    int stopMs = 50;
    /// While the child is away an effect chain answers its dry input instead
    /// of silence.
    bool dryWhileAway = false;
    /// Capture every slot's state this often, so that a relaunch restores
    /// what the user changed in the editors since the last capture; 0: only
    /// the captures the engine asks for.
    int captureEveryMs = 0;
};

/// What the engine is told when its child failed or came back.
struct RecoveryEvent {
    enum class Kind {
        died, ///< the child ended on its own
        hung, ///< the child owed output and did not move; it was stopped
        relaunched, ///< a new child runs with the last known state
        relaunchFailed, ///< the new child did not start (`text` says why)
        gaveUp, ///< no relaunches are left; the client stays stopped
    };
    Kind kind = Kind::died;
    std::string program; ///< "rackrunner" or "synthcell"
    std::optional<int> exitCode; ///< of the failed child; 128 + n for signal n
    std::string text; ///< a one-line description
    std::string lastLog; ///< the last lines of the failed child's log
    /// For a hang: the child's heartbeat went on while its work stood still
    /// (a stuck plug-in), rather than stopping with it (a stuck process).
    bool heartbeatMoving = false;
    int relaunches = 0; ///< relaunches done so far
    std::uint64_t blocksLost = 0; ///< blocks answered without the child so far
};

/// Called on the client's recovery thread, never on the real-time thread;
/// it must not stop the client it reports on.
using RecoveryCallback = std::function<void(const RecoveryEvent&)>;

} // namespace tidewell
