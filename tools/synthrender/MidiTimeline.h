#pragma once

#include "tidewell/MidiEvent.h"
#include "tidewell/Transport.h"
#include "tools/common/TransportOptions.h"
#include "tools/synthrender/TickClock.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

/// The events of a standard MIDI file, all tracks merged, in time order and
/// placed in the block whose start they fall into, and the transport at the
/// start of each block.
class MidiTimeline {
public:
    /// Reads `path`, its tempo map and time signatures replaced by those of
    /// `replaced` where it gives them; false with the reason in `error`.
    bool load(const std::string& path, double sampleRate, int blockSize, const TransportOptions& replaced,
        std::string& error);

    /// The transport at the first frame of block `index`, from position 0
    /// at the start of the file; the blocks after the last event go on at
    /// the last tempo.
    tidewell::Transport transportOfBlock(std::int64_t index) const;
    /// The tempo map and time signatures played (after a load).
    const TickClock& tempoMap() const noexcept { return *clock; }

    /// The events that start block `index` (a range of the sorted list).
    std::span<const tidewell::MidiEvent> eventsOfBlock(std::int64_t index) const;

    /// A note-on at frame 0 for every note that sounds when block `index`
    /// starts, for an instrument that starts afresh there.
    std::vector<tidewell::MidiEvent> notesHeldAt(std::int64_t index) const;

    /// The block of the last event plus one; 0 without events.
    std::int64_t blockCount() const noexcept { return blocks; }
    std::size_t eventCount() const noexcept { return events.size(); }

private:
    std::vector<tidewell::MidiEvent> events;
    std::vector<std::int64_t> eventBlocks;
    std::int64_t blocks = 0;
    std::optional<TickClock> clock;
    std::int64_t frames = 0; ///< per block
};
