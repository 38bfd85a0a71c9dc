/*
 * Builds a fixed piece of music in memory, with tempo and time signature in one sequence and the
 * notes in another, and stores both as the tracks of one MIDI file. Positions are written in beats
 * and turned into ticks with the same constant that the file declares, which keeps the two in
 * step. The bytes are complete before the output path is touched.
 */
#include "tools/synthrender/DemoPhrase.h"

#include "tools/common/WholeFileWriter.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace {

constexpr int kTicksPerQuarter = 480;
constexpr int kChannel = 1;

void addNote(juce::MidiMessageSequence& track, int note, int velocity, double startBeats, double lengthBeats)
{
    // A note at beat 0.5 lasting 0.45 runs from tick 240 to 456, which leaves 24 ticks of silence
    // before the next one at 480.
    double on = startBeats * kTicksPerQuarter;
    double off = (startBeats + lengthBeats) * kTicksPerQuarter;
    track.addEvent(juce::MidiMessage::noteOn(kChannel, note, static_cast<juce::uint8>(velocity)), on);
    track.addEvent(juce::MidiMessage::noteOff(kChannel, note), off);
}

} // namespace

bool DemoPhrase::write(const std::string& path, std::string& error)
{
    juce::MidiMessageSequence tempo;
    tempo.addEvent(juce::MidiMessage::tempoMetaEvent(500000), 0); // 120 beats per minute
    tempo.addEvent(juce::MidiMessage::timeSignatureMetaEvent(4, 4), 0);

    juce::MidiMessageSequence notes;
    notes.addEvent(juce::MidiMessage::programChange(kChannel, 0), 0);
    const int figure[] = { 60, 64, 67, 72, 67, 64 };
    for (int i = 0; i < 6; ++i)
        addNote(notes, figure[i], 100 - i * 5, i * 0.5, 0.45);
    addNote(notes, 62, 90, 3.0, 0.25); // one pitch twice in a row
    addNote(notes, 62, 70, 3.5, 0.25);
    for (int note : { 48, 55, 64, 72 }) // a held chord
        addNote(notes, note, 85, 4.0, 3.0);
    // 8192 is the centre of the 14-bit wheel range. The bend lies inside the chord, which sounds
    // from beat 4 to 7, and is undone half a beat later.
    notes.addEvent(juce::MidiMessage::pitchWheel(kChannel, 8192 + 1500), 6.0 * kTicksPerQuarter);
    notes.addEvent(juce::MidiMessage::pitchWheel(kChannel, 8192), 6.5 * kTicksPerQuarter);
    notes.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote(kTicksPerQuarter);
    file.addTrack(tempo);
    file.addTrack(notes);
    juce::MemoryOutputStream bytes;
    if (!file.writeTo(bytes, 1)) {
        error = "cannot make the demo phrase";
        return false;
    }
    return WholeFileWriter::writeAll(
        path, std::string_view(static_cast<const char*>(bytes.getData()), bytes.getDataSize()), error);
}
