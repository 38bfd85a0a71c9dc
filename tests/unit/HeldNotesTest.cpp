/*
 * Plays short sequences of MIDI events into a tracker of sounding notes and checks whether it
 * still holds one at the end. The table runs each sequence under both reaches: with ownChannel a
 * note-off releases its pitch on its own channel, with everyChannel on all of them. The other two
 * tests share one probe, a note on channel 1 and its note-off on channel 0, which stays held only
 * under ownChannel, so the result shows which reach was chosen.
 */
#include "synthcell/host/HeldNotes.h"
#include "synthcell/vst2/Vst2Instrument.h"
#include "synthcell/vst3/Vst3Instrument.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Block = InstrumentExchangeBlock;

// `kind` takes the block's own constants, not a MIDI status byte. Nothing is range-checked here,
// so the table can build invalid events such as pitch 128 or velocity 200.
InstrumentMidiEvent note(std::uint8_t kind, std::uint8_t pitch, std::uint8_t velocity = 0, std::uint8_t channel = 0)
{
    InstrumentMidiEvent e {};
    e.kind = kind;
    e.channel = channel;
    e.number = pitch;
    e.velocity = velocity;
    return e;
}

// The velocity must not be 0, because a note-on with velocity 0 counts as a note-off.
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
    bool panic = false;
    // Ignored when `panic` is set.
    InstrumentMidiEvent event {};
};
Step event(const InstrumentMidiEvent& e) { return { false, e }; }
const Step kPanic { true, {} };

} // namespace

TEST(HeldNotes, ANoteOffReleasesWhatTheBackEndReleasesAndThePanicReleasesAll)
{
    using enum NoteOffReach;
    struct Case {
        const char* what;
        std::vector<Step> steps;
        bool heldVst2; // ownChannel
        bool heldVst3; // everyChannel
    };
    // A note is either held or not, without a count: two note-ons of pitch 60 need one note-off.
    // Where the channels differ the columns part: after 62 on channels 0 and 1 and a note-off on
    // channel 0, ownChannel still holds channel 1, while everyChannel holds nothing.
    const Case cases[] = {
        { "nothing", {}, false, false },
        { "one note", { event(on(60)) }, true, true },
        { "note on and off", { event(on(60)), event(off(60)) }, false, false },
        { "two note-ons of one pitch, one note-off", { event(on(60)), event(on(60)), event(off(60)) }, false, false },
        { "note-on velocity 0 is a note-off", { event(on(60)), event(note(Block::kNoteOn, 60, 0)) }, false, false },
        { "note-off of another pitch", { event(on(60)), event(off(61)) }, true, true },
        { "two pitches, one released", { event(on(60)), event(on(64)), event(off(60)) }, true, true },
        { "note-off on another channel", { event(on(60, 0)), event(off(60, 3)) }, true, false },
        { "one pitch on two channels, one released", { event(on(62, 0)), event(on(62, 1)), event(off(62, 0)) }, true,
            false },
        { "one pitch on two channels, both released",
            { event(on(62, 0)), event(on(62, 1)), event(off(62, 1)), event(off(62, 0)) }, false, false },
        { "velocity-0 note-on on another channel", { event(on(62, 1)), event(note(Block::kNoteOn, 62, 0, 0)) }, true,
            false },
        // A VST2 plug-in sees the channel AND 15.
        { "channel 17 is channel 1", { event(on(62, 1)), event(off(62, 17)) }, false, false },
        { "note-off before any note-on", { event(off(60)), event(on(60)) }, true, true },
        { "panic", { event(on(60)), event(on(64, 5)), kPanic }, false, false },
        { "note after the panic", { event(on(60)), kPanic, event(on(62)) }, true, true },
        { "note above 127 is no note", { event(on(128)) }, false, false },
        { "velocity above 127 is no note", { event(note(Block::kNoteOn, 60, 200)) }, false, false },
        { "invalid note-off releases nothing", { event(on(60)), event(off(200)) }, true, true },
        { "full status byte is no note", { event(note(0x90, 60, 100)) }, false, false },
        { "controller is no note", { event(on(60)), event(note(Block::kControlChange, 60, 0)) }, true, true },
    };
    for (const auto& c : cases) {
        for (NoteOffReach reach : { ownChannel, everyChannel }) {
            SCOPED_TRACE(std::string(c.what) + (reach == ownChannel ? " (VST2)" : " (VST3)"));
            // A new tracker for each run, so that notes left held by one sequence cannot reach the
            // next.
            HeldNotes held(reach);
            for (const Step& step : c.steps) {
                if (step.panic)
                    held.releaseAll();
                else
                    held.follow(step.event);
            }
            EXPECT_EQ(held.any(), reach == ownChannel ? c.heldVst2 : c.heldVst3);
        }
    }
}

TEST(HeldNotes, ThePluginFormatChoosesTheReach)
{
    for (tidewell::PluginFormat format : { tidewell::PluginFormat::vst2, tidewell::PluginFormat::vst3 }) {
        SCOPED_TRACE(std::string(tidewell::formatName(format)));
        HeldNotes held = HeldNotes::forFormat(format);
        held.follow(on(62, 1));
        held.follow(off(62, 0));
        // The note-off misses the note's channel, so VST2 keeps the note and VST3 releases it.
        EXPECT_EQ(held.any(), format == tidewell::PluginFormat::vst2);
    }
}

// The engine side follows a format's reach without asking; synthcell asks its
// back-end. The two must agree, or one side ends a silence the other keeps.
TEST(HeldNotes, EachFormatsBackEndAnswersTheReachTheEngineFollows)
{
    struct Case {
        tidewell::PluginFormat format;
        std::unique_ptr<INativeInstrument> backEnd;
    };
    Case cases[] = {
        { tidewell::PluginFormat::vst2, std::make_unique<Vst2Instrument>() },
        { tidewell::PluginFormat::vst3, std::make_unique<Vst3Instrument>() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(tidewell::formatName(c.format)));
        HeldNotes engineSide = HeldNotes::forFormat(c.format);
        // The back-end is asked straight after construction, so its answer cannot depend on a
        // loaded plug-in.
        HeldNotes hostSide(c.backEnd->noteOffReach());
        for (HeldNotes* held : { &engineSide, &hostSide }) {
            held->follow(on(62, 1));
            held->follow(off(62, 0));
        }
        // Only agreement is checked here. Which answer is right for a format is settled by the
        // test before this one.
        EXPECT_EQ(hostSide.any(), engineSide.any());
    }
}
