#ifndef TIDEWELL_TW_MIDI_EVENT_H
#define TIDEWELL_TW_MIDI_EVENT_H

/* One MIDI channel message: status byte (0x80 to 0xEF) and two data bytes,
 * and for notes the frame of the next block at which they take effect
 * (0 to block_size - 1; larger values mean the last frame). The C and the
 * C++ interface (tidewell::MidiEvent) take the same record. */
typedef struct tw_midi_event {
    unsigned char status;
    unsigned char data1;
    unsigned char data2;
    unsigned short frame_offset;
} tw_midi_event;

#endif
