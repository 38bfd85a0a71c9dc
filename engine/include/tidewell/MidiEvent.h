#pragma once

#include <cstdint>

namespace tidewell {

/// One MIDI event for the instrument, as the exchange block carries it: the
/// status byte split into kind and channel, then the data bytes.
struct MidiEvent {
    // The kinds synthcell passes on.
    static constexpr std::uint8_t kNoteOff = 8;
    static constexpr std::uint8_t kNoteOn = 9;
    static constexpr std::uint8_t kControlChange = 11;
    static constexpr std::uint8_t kProgramChange = 12;
    static constexpr std::uint8_t kPitchBend = 14;

    std::uint8_t kind; ///< high nibble of the status byte: 8, 9, 11, 12, 14
    std::uint8_t channel;
    std::uint8_t number; ///< note or controller number
    std::uint8_t velocity; ///< note-on velocity; 0 turns it into a note-off
    std::uint8_t value; ///< controller value, program, or pitch-bend low 7 bits
    std::uint8_t valueHigh; ///< pitch-bend high 7 bits
    /// Frames into the block at which a note starts or ends (little-endian);
    /// honoured once the client announces frame offsets.
    std::uint16_t frameOffset;
    std::uint8_t unused[4];
};

/// The most events one block carries.
inline constexpr std::uint32_t kMidiEventsPerBlock = 64;

} // namespace tidewell
