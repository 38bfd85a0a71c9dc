#pragma once

#include "synthcell/host/InstrumentExchangeBlock.h"
#include "synthcell/host/NoteOffReach.h"
#include "tidewell/PluginFormat.h"

#include <bitset>
#include <cstddef>

/// The notes an instrument still holds, as far as the events handed to it
/// tell: a note-on holds its channel and pitch, a note-off releases what
/// its reach covers, the panic releases all. synthcell's silence rule asks
/// only whether any note is held; the engine side follows the same rule with
/// this class.
class HeldNotes {
public:
    /// Own-channel reach never forgets a note that a plug-in may still hold.
    explicit HeldNotes(NoteOffReach reach = NoteOffReach::ownChannel) noexcept
        : reach(reach)
    { }

    /// The reach of the back-end that hosts `format`, for the engine side,
    /// which cannot ask it: what that back-end's noteOffReach() answers.
    static HeldNotes forFormat(tidewell::PluginFormat format) noexcept
    {
        return HeldNotes(
            format == tidewell::PluginFormat::vst2 ? NoteOffReach::ownChannel : NoteOffReach::everyChannel);
    }

    /// Follows one event record; records that are no note, or no valid MIDI,
    /// change nothing.
    void follow(const InstrumentMidiEvent& event) noexcept
    {
        using Block = InstrumentExchangeBlock;
        if (!Block::dataBytesValid(event))
            return;
        const std::size_t channel = event.channel & (kChannels - 1);
        if (event.kind == Block::kNoteOn && event.velocity > 0) {
            held.set(slot(channel, event.number));
        } else if (event.kind == Block::kNoteOn || event.kind == Block::kNoteOff) {
            if (reach == NoteOffReach::ownChannel) {
                held.reset(slot(channel, event.number));
                return;
            }
            for (std::size_t c = 0; c < kChannels; ++c)
                held.reset(slot(c, event.number));
        }
    }

    /// After the panic: nothing is held.
    void releaseAll() noexcept { held.reset(); }

    bool any() const noexcept { return held.any(); }

private:
    static constexpr std::size_t kChannels = 16;
    static constexpr std::size_t kPitches = 128;

    static std::size_t slot(std::size_t channel, std::size_t pitch) noexcept { return channel * kPitches + pitch; }

    NoteOffReach reach;
    std::bitset<kChannels * kPitches> held;
};
