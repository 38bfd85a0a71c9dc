#pragma once

#include "tidewell/tw_midi_event.h"

#include <cstdint>

namespace tidewell {

/// One MIDI channel message for the instrument, the record the C interface
/// takes too: status byte, data bytes, and the frame of its block at which it
/// takes effect (honoured once the client announces frame offsets).
using MidiEvent = ::tw_midi_event;

/// The most events one block carries.
inline constexpr std::uint32_t kMidiEventsPerBlock = 64;

constexpr MidiEvent midiEvent(int status, int data1, int data2, int frameOffset) noexcept
{
    return MidiEvent { static_cast<unsigned char>(status), static_cast<unsigned char>(data1),
        static_cast<unsigned char>(data2), static_cast<unsigned short>(frameOffset) };
}

constexpr MidiEvent noteOn(int channel, int pitch, int velocity, int frameOffset = 0) noexcept
{
    return midiEvent(0x90 | (channel & 0x0F), pitch, velocity, frameOffset);
}

constexpr MidiEvent noteOff(int channel, int pitch, int frameOffset = 0) noexcept
{
    return midiEvent(0x80 | (channel & 0x0F), pitch, 0, frameOffset);
}

constexpr MidiEvent controlChange(int channel, int controller, int value, int frameOffset = 0) noexcept
{
    return midiEvent(0xB0 | (channel & 0x0F), controller, value, frameOffset);
}

constexpr MidiEvent programChange(int channel, int program, int frameOffset = 0) noexcept
{
    return midiEvent(0xC0 | (channel & 0x0F), program, 0, frameOffset);
}

/// `value` is 14 bits, 8192 the centre.
constexpr MidiEvent pitchBend(int channel, int value, int frameOffset = 0) noexcept
{
    return midiEvent(0xE0 | (channel & 0x0F), value & 0x7F, (value >> 7) & 0x7F, frameOffset);
}

} // namespace tidewell
