#pragma once

#include "tidewell/MidiEvent.h"
#include "tidewell/RecoveryPolicy.h"
#include "tidewell/SynthCellClient.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tidewell {

class RecoveryWorker;

/// An instrument in synthcell that comes back when synthcell dies or hangs: a
/// watcher thread notices, stops it, tells the engine, and starts a new one
/// with the same settings and the instrument's last published state. The
/// real-time call never waits longer than asked; while the instrument is away
/// it answers silence and counts the blocks lost. Notes held when it failed
/// are gone with it.
///
/// Threads: renderBlock on one real-time thread; sendCommands, savedState
/// and stop on any other one.
class RecoveringSynthCell {
public:
    struct Setup {
        SynthCellClient::Settings settings;
        RecoveryPolicy policy;
        RecoveryCallback onEvent; ///< on the watcher thread; may be empty
    };

    RecoveringSynthCell();
    ~RecoveringSynthCell();
    RecoveringSynthCell(const RecoveringSynthCell&) = delete;
    RecoveringSynthCell& operator=(const RecoveringSynthCell&) = delete;

    /// Starts the first synthcell; false with the reason in errorText().
    bool start(const Setup& setup);

    enum class Render {
        block, ///< the instrument's output
        silent, ///< synthcell is silent (no notes, quiet output): silence written
        notYet, ///< no block within `waitUs`: silence written, a late block
        away, ///< the instrument is away: silence written
    };
    /// Real-time: hands `events` over (held back while synthcell has not
    /// taken the previous batch) and answers the next block, waiting
    /// (spinning) up to `waitUs` for it.
    Render renderBlock(std::span<const MidiEvent> events, float* left, float* right, int waitUs) noexcept;

    /// Sends command codes (OPEN_GUI, CLOSE_GUI, ALL_NOTES_OFF); false while
    /// the instrument is away.
    /// Real-time: the transport of the next block synthcell starts rendering,
    /// as SynthCellClient::setTransport; call it every block, so that a
    /// relaunched synthcell goes on from where the blocks are. False without
    /// Setup::settings::transport, for a record a transport cannot hold, or
    /// while the instrument is away.
    bool setTransport(const Transport& transport) noexcept;
    bool sendCommands(std::span<const std::uint32_t> codes);
    /// The state a relaunch would give the instrument: its latest publication.
    std::string savedState();

    RecoveryState state() const noexcept;
    std::uint64_t blocksLost() const noexcept;
    std::uint64_t eventsDropped() const noexcept { return dropped.load(std::memory_order_relaxed); }
    int relaunches() const noexcept;
    std::uint32_t pid();

    /// Stops the watcher and synthcell. No real-time call may run meanwhile.
    void stop();

    const std::string& errorText() const noexcept { return lastErrorText; }
    /// What kind of failure the last failed start() was.
    SynthCellClient::Error error() const noexcept { return lastError; }

private:
    bool launchChild(std::string& error, SynthCellClient::Error& kind);
    void endChild(RecoveryEvent& event);
    void keepPublishedState();
    void queue(std::span<const MidiEvent> events) noexcept;
    void flushEvents() noexcept;
    void silence(float* left, float* right) const noexcept;

    Setup setup;
    std::unique_ptr<SynthCellClient> client;
    std::string published; ///< under the control lock
    std::int64_t lastKeptNs = 0;
    std::unique_ptr<RecoveryWorker> worker;

    // Real-time thread only, but for the flags the watcher sets or reads.
    static constexpr std::size_t kPendingEvents = 4 * kMidiEventsPerBlock;
    std::array<MidiEvent, kPendingEvents> pending {};
    std::size_t pendingCount = 0;
    struct Notes;
    std::unique_ptr<Notes> heldNotes; ///< what the instrument holds, by synthcell's rule
    std::atomic<bool> owing { false }; ///< a block is due and has not come
    std::atomic<bool> fresh { false }; ///< a new synthcell: forget the old one's notes
    std::atomic<std::uint64_t> dropped { 0 };

    std::string lastErrorText;
    SynthCellClient::Error lastError = SynthCellClient::Error::none;
};

} // namespace tidewell
