#pragma once

#include "synthcell/host/InstrumentExchangeBlock.h"

#include <bitset>

/// The pitches an instrument still holds, as far as the events handed to it
/// tell. A note-on holds its pitch; a note-off releases every note of its
/// pitch, as the back-ends do (the VST3 back-end ends every note id of the
/// pitch, a VST2 plug-in gets the key's note-off); the panic releases all.
/// The channel is not looked at. synthcell's silence rule asks only whether
/// any pitch is held; the engine side follows the same rule with this class.
class HeldNotes {
public:
    /// Follows one event record; records that are no note, or no valid MIDI,
    /// change nothing.
    void follow(const InstrumentMidiEvent& event) noexcept
    {
        using Block = InstrumentExchangeBlock;
        if (!Block::dataBytesValid(event))
            return;
        if (event.kind == Block::kNoteOn && event.velocity > 0)
            pitches.set(event.number);
        else if (event.kind == Block::kNoteOn || event.kind == Block::kNoteOff)
            pitches.reset(event.number);
    }

    /// After the panic: nothing is held.
    void releaseAll() noexcept { pitches.reset(); }

    bool any() const noexcept { return pitches.any(); }

private:
    std::bitset<128> pitches;
};
