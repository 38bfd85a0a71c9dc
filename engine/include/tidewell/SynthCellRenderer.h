#pragma once

#include "tidewell/MidiEvent.h"
#include "tidewell/Transport.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tidewell {

class SynthCellClient;

/// Renders a timeline of MIDI through a started synthcell one block at a
/// time, with every event landing in exactly the block it is given for.
///
/// synthcell renders one block ahead and stops rendering once its output has
/// fallen silent with no notes held, until MIDI arrives. This side sees the
/// same blocks and the same events, so it follows that rule itself: it writes
/// a block's events while synthcell waits for the previous block to be taken,
/// then hands that block back, and while synthcell is silent it answers
/// silence without waiting.
class SynthCellRenderer {
public:
    explicit SynthCellRenderer(SynthCellClient& client);
    ~SynthCellRenderer();
    SynthCellRenderer(const SynthCellRenderer&) = delete;
    SynthCellRenderer& operator=(const SynthCellRenderer&) = delete;

    /// Reads the block synthcell rendered before any event; it is not part of
    /// the output.
    bool begin();

    /// The next blockSize frames, with each of `events` taking effect at its
    /// frameOffset into them (at their start where synthcell is not told of
    /// frame offsets).
    /// More than 64 events for one block spill over into the next ones.
    bool renderBlock(std::span<const MidiEvent> events, float* left, float* right);
    /// renderBlock with the transport at these frames' start, for a client
    /// that announced it (SynthCellClient::Settings::transport).
    bool renderBlock(std::span<const MidiEvent> events, const Transport& transport, float* left, float* right);

    /// Blocks rendered by synthcell (beyond the first) and answered as silence here.
    std::uint64_t renderedCount() const noexcept { return rendered; }
    std::uint64_t silentCount() const noexcept { return skipped; }
    /// Events that did not fit into their own block (more than 64 for it) and
    /// took effect at the start of a later one, each counted once.
    std::uint64_t lateEventCount() const noexcept { return late; }

private:
    bool sendPending();
    void followSilenceRule(const float* left, const float* right);

    SynthCellClient& client;
    std::vector<MidiEvent> pending;
    std::vector<float> scratch;
    struct Notes;
    std::unique_ptr<Notes> heldNotes; ///< what the instrument holds, by synthcell's rule
    bool silent = false;
    std::uint64_t rendered = 0;
    std::uint64_t skipped = 0;
    std::uint64_t late = 0;
};

} // namespace tidewell
