/*
 * Converts MIDI events one by one and in order into exchange records, choosing the fields for the
 * two data bytes by the kind found in the status byte.
 */
#include "engine/src/synth/MidiRecord.h"

#include <cstdint>

namespace tidewell {

InstrumentMidiEvent toRecord(const MidiEvent& midi) noexcept
{
    using Block = InstrumentExchangeBlock;
    InstrumentMidiEvent event {};
    // The high four bits are the kind and the low four the channel: 0x93 gives kind 9 on channel
    // 3.
    event.kind = static_cast<std::uint8_t>(midi.status >> 4);
    event.channel = static_cast<std::uint8_t>(midi.status & 0x0F);
    event.frameOffset = midi.frame_offset;
    switch (event.kind) {
    case Block::kProgramChange:
        event.value = midi.data1;
        break;
    case Block::kPitchBend:
        event.value = midi.data1;
        event.valueHigh = midi.data2;
        break;
    case Block::kControlChange:
        event.number = midi.data1;
        event.value = midi.data2;
        break;
    default:
        // Kinds not named above keep both bytes, as number and velocity.
        event.number = midi.data1;
        event.velocity = midi.data2;
        break;
    }
    return event;
}

void toRecords(std::span<const MidiEvent> events, InstrumentMidiEvent* into) noexcept
{
    for (const MidiEvent& event : events)
        *into++ = toRecord(event);
}

} // namespace tidewell
