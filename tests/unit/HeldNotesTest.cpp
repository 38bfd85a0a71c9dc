/*
 * Feeds short sequences of note events to a HeldNotes and checks whether it still reports a held
 * note at the end. A step goes to follow(), or to releaseAll() when it is the panic, and any() is
 * read once after the last step. Each row gets a fresh object, so no row depends on another.
 */
#include "synthcell/host/HeldNotes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Block = InstrumentExchangeBlock;

// Fields not named here stay zero. The kind goes in unchecked, which lets a row pass a full status
// byte such as 0x90.
InstrumentMidiEvent note(std::uint8_t kind, std::uint8_t pitch, std::uint8_t velocity = 0, std::uint8_t channel = 0)
{
    InstrumentMidiEvent e {};
    e.kind = kind;
    e.channel = channel;
    e.number = pitch;
    e.velocity = velocity;
    return e;
}

InstrumentMidiEvent on(std::uint8_t pitch, std::uint8_t channel = 0)
{
    return note(Block::kNoteOn, pitch, 100, channel);
}
InstrumentMidiEvent off(std::uint8_t pitch, std::uint8_t channel = 0)
{
    return note(Block::kNoteOff, pitch, 0, channel);
}

// A step of a sequence: an event, or (no event) the panic.
struct Step {
    // When true, the event beside it is ignored.
    bool panic = false;
    InstrumentMidiEvent event {};
};
Step event(const InstrumentMidiEvent& e) { return { false, e }; }
const Step kPanic { true, {} };

} // namespace

TEST(HeldNotes, ANoteOffReleasesEveryNoteOfItsPitchAndThePanicReleasesAll)
{
    struct Case {
        const char* what;
        std::vector<Step> steps;
        bool held;
    };
    // A pitch is either held or not, with no count kept: two note-ons of 60 need a single
    // note-off. The channel plays no part either, so a note-off on channel 3 ends the note begun
    // on channel 0. Order does matter, as a note-off that comes first cancels nothing later.
    const Case cases[] = {
        { "nothing", {}, false },
        { "one note", { event(on(60)) }, true },
        { "note on and off", { event(on(60)), event(off(60)) }, false },
        { "two note-ons of one pitch, one note-off", { event(on(60)), event(on(60)), event(off(60)) }, false },
        { "note-on velocity 0 is a note-off", { event(on(60)), event(note(Block::kNoteOn, 60, 0)) }, false },
        { "note-off of another pitch", { event(on(60)), event(off(61)) }, true },
        { "two pitches, one released", { event(on(60)), event(on(64)), event(off(60)) }, true },
        { "note-off on another channel", { event(on(60, 0)), event(off(60, 3)) }, false },
        { "note-off before any note-on", { event(off(60)), event(on(60)) }, true },
        { "panic", { event(on(60)), event(on(64)), kPanic }, false },
        { "note after the panic", { event(on(60)), kPanic, event(on(62)) }, true },
        { "note above 127 is no note", { event(on(128)) }, false },
        { "velocity above 127 is no note", { event(note(Block::kNoteOn, 60, 200)) }, false },
        { "invalid note-off releases nothing", { event(on(60)), event(off(200)) }, true },
        { "full status byte is no note", { event(note(0x90, 60, 100)) }, false },
        { "controller is no note", { event(on(60)), event(note(Block::kControlChange, 60, 0)) }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HeldNotes held;
        for (const Step& step : c.steps) {
            if (step.panic)
                held.releaseAll();
            else
                held.follow(step.event);
        }
        EXPECT_EQ(held.any(), c.held);
    }
}
