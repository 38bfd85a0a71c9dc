#pragma once

#include "tidewell/MidiEvent.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

/// The events of a standard MIDI file, all tracks merged, in time order and
/// placed in the block whose start they fall into.
class MidiTimeline {
public:
    /// Reads `path`; false with the reason in `error`.
    bool load(const std::string& path, double sampleRate, int blockSize, std::string& error);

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
};
