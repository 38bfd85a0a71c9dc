/*
 * Turns a MIDI file into two parallel lists, the events and the block each one falls into, both in
 * time order. load must succeed first, since it makes the clock that gives the transport and
 * places the events. The later lookups rest on the sorted block list: eventsOfBlock searches it by
 * halves, and notesHeldAt replays the events before a block to find what still sounds.
 */
#include "tools/synthrender/MidiTimeline.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace {

constexpr int kNoteOff = 8;
constexpr int kNoteOn = 9;

// The client's form of a channel message; none for anything else.
std::optional<tidewell::MidiEvent> toEvent(const juce::MidiMessage& message)
{
    // JUCE numbers channels from 1 and gives 0 for messages without one, such as tempo events; the
    // client's channels start at 0.
    if (message.getChannel() < 1)
        return std::nullopt;
    const int channel = message.getChannel() - 1;
    // `true` lets a note-on with velocity 0 through as a note-on, though it ends a note;
    // notesHeldAt allows for that.
    if (message.isNoteOn(true))
        return tidewell::noteOn(channel, message.getNoteNumber(), message.getVelocity());
    if (message.isNoteOff(false))
        return tidewell::noteOff(channel, message.getNoteNumber());
    if (message.isController())
        return tidewell::controlChange(channel, message.getControllerNumber(), message.getControllerValue());
    if (message.isProgramChange())
        return tidewell::programChange(channel, message.getProgramChangeNumber());
    if (message.isPitchWheel())
        return tidewell::pitchBend(channel, message.getPitchWheelValue());
    return std::nullopt;
}

} // namespace

bool MidiTimeline::load(
    const std::string& path, double sampleRate, int blockSize, const TransportOptions& replaced, std::string& error)
{
    juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
    juce::FileInputStream stream(file);
    juce::MidiFile midi;
    if (file.isDirectory() || !stream.openedOk()) {
        error = "cannot open " + path + ": "
            + (file.isDirectory() ? std::string("it is a folder") : stream.getStatus().getErrorMessage().toStdString());
        return false;
    }
    if (!midi.readFrom(stream)) {
        error = path + " is not a standard MIDI file";
        return false;
    }
    // Made before the events are read, because their ticks become seconds through it.
    clock.emplace(midi, replaced, sampleRate);
    frames = blockSize;
    juce::MidiMessageSequence merged;
    for (int track = 0; track < midi.getNumTracks(); ++track)
        merged.addSequence(*midi.getTrack(track), 0.0);
    // One time order over all tracks is what makes eventBlocks ascend.
    merged.sort();

    events.clear();
    eventBlocks.clear();
    for (const auto* holder : merged) {
        auto event = toEvent(holder->message);
        if (!event)
            continue;
        double seconds = std::max(0.0, clock->seconds(holder->message.getTimeStamp()));
        // At 48000 Hz with blocks of 256, an event at 0.5 s is frame 24000: block 93, which starts
        // at 23808, and offset 192.
        auto frame = static_cast<std::int64_t>(std::llround(seconds * sampleRate));
        events.push_back(*event);
        eventBlocks.push_back(frame / blockSize);
        events.back().frame_offset = static_cast<unsigned short>(frame % blockSize);
    }
    // The list ascends, so its last entry is the highest block.
    blocks = eventBlocks.empty() ? 0 : eventBlocks.back() + 1;
    return true;
}

tidewell::Transport MidiTimeline::transportOfBlock(std::int64_t index) const
{
    return clock->transportAt(index * frames);
}

std::span<const tidewell::MidiEvent> MidiTimeline::eventsOfBlock(std::int64_t index) const
{
    // A block without events gives two equal iterators and so an empty span.
    const auto [first, last] = std::equal_range(eventBlocks.begin(), eventBlocks.end(), index);
    return std::span<const tidewell::MidiEvent>(
        events.data() + (first - eventBlocks.begin()), static_cast<std::size_t>(last - first));
}

std::vector<tidewell::MidiEvent> MidiTimeline::notesHeldAt(std::int64_t index) const
{
    // The latest note-on of each channel and note that no note-off has ended yet.
    std::map<std::pair<int, int>, tidewell::MidiEvent> sounding;
    // Stops before block `index` itself, whose own events the instrument gets from eventsOfBlock;
    // counting them here would strike their notes twice.
    for (std::size_t i = 0; i < events.size() && eventBlocks[i] < index; ++i) {
        const tidewell::MidiEvent& event = events[i];
        const int kind = event.status >> 4;
        const std::pair<int, int> key { event.status & 0x0F, event.data1 };
        // A note struck again before its note-off replaces the earlier one, so it comes back once,
        // with the latest velocity.
        if (kind == kNoteOn && event.data2 > 0)
            sounding[key] = event;
        else if (kind == kNoteOn || kind == kNoteOff)
            sounding.erase(key);
    }
    std::vector<tidewell::MidiEvent> held;
    for (const auto& entry : sounding) {
        tidewell::MidiEvent event = entry.second;
        // The old offset belonged to the block the note was struck in.
        event.frame_offset = 0;
        held.push_back(event);
    }
    return held;
}
