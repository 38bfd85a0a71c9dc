#include "tools/synthrender/MidiTimeline.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace {

using Block = InstrumentExchangeBlock;

std::uint8_t dataByte(int value) { return static_cast<std::uint8_t>(value & 0x7f); }

// The exchange block's form of a channel message; none for anything else.
std::optional<InstrumentMidiEvent> toEvent(const juce::MidiMessage& message)
{
    InstrumentMidiEvent event {};
    if (message.getChannel() < 1)
        return std::nullopt;
    event.channel = static_cast<std::uint8_t>(message.getChannel() - 1);
    if (message.isNoteOn(true)) {
        event.kind = Block::kNoteOn;
        event.number = dataByte(message.getNoteNumber());
        event.velocity = message.getVelocity();
    } else if (message.isNoteOff(false)) {
        event.kind = Block::kNoteOff;
        event.number = dataByte(message.getNoteNumber());
    } else if (message.isController()) {
        event.kind = Block::kControlChange;
        event.number = dataByte(message.getControllerNumber());
        event.value = dataByte(message.getControllerValue());
    } else if (message.isProgramChange()) {
        event.kind = Block::kProgramChange;
        event.value = dataByte(message.getProgramChangeNumber());
    } else if (message.isPitchWheel()) {
        int bend = message.getPitchWheelValue();
        event.kind = Block::kPitchBend;
        event.value = dataByte(bend);
        event.valueHigh = dataByte(bend >> 7);
    } else {
        return std::nullopt;
    }
    return event;
}

/// Seconds of a tick time, for a file whose tempo map has many changes: the
/// tempo changes are turned once into a sorted table of (tick, seconds at that
/// tick, seconds per tick from there), so that each event costs one search
/// (JUCE's own conversion walks the whole tempo map for every event).
class TickClock {
public:
    TickClock(const juce::MidiFile& midi)
        : timeFormat(midi.getTimeFormat())
    {
        if (timeFormat <= 0)
            return;
        const double tickLength = 1.0 / (timeFormat & 0x7fff);
        std::vector<std::pair<double, double>> tempos; // tick, seconds per quarter note
        for (int track = 0; track < midi.getNumTracks(); ++track) {
            for (const auto* holder : *midi.getTrack(track)) {
                if (holder->message.isTempoMetaEvent())
                    tempos.emplace_back(
                        holder->message.getTimeStamp(), holder->message.getTempoSecondsPerQuarterNote());
            }
        }
        std::stable_sort(tempos.begin(), tempos.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        segments.push_back({ 0.0, 0.0, 0.5 * tickLength }); // 120 per minute until the first change
        for (const auto& [tick, secondsPerQuarter] : tempos) {
            Segment& last = segments.back();
            if (tick > last.tick)
                segments.push_back({ tick, last.seconds + (tick - last.tick) * last.secondsPerTick, 0.0 });
            // Of several changes at one tick the last holds.
            segments.back().secondsPerTick = tickLength * secondsPerQuarter;
        }
    }

    double seconds(double tick) const
    {
        if (timeFormat < 0) // SMPTE: frames per second times ticks per frame
            return tick / (-(timeFormat >> 8) * (timeFormat & 0xff));
        if (timeFormat == 0)
            return tick;
        // The last change before the tick; a change at the tick itself gives the same time.
        auto after = std::upper_bound(segments.begin() + 1, segments.end(), tick,
            [](double value, const Segment& segment) { return value <= segment.tick; });
        const Segment& segment = *(after - 1);
        return segment.seconds + (tick - segment.tick) * segment.secondsPerTick;
    }

private:
    struct Segment {
        double tick;
        double seconds;
        double secondsPerTick;
    };
    int timeFormat;
    std::vector<Segment> segments;
};

} // namespace

bool MidiTimeline::load(const std::string& path, double sampleRate, int blockSize, std::string& error)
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
    const TickClock clock(midi);
    juce::MidiMessageSequence merged;
    for (int track = 0; track < midi.getNumTracks(); ++track)
        merged.addSequence(*midi.getTrack(track), 0.0);
    merged.sort();

    events.clear();
    eventBlocks.clear();
    for (const auto* holder : merged) {
        auto event = toEvent(holder->message);
        if (!event)
            continue;
        double seconds = std::max(0.0, clock.seconds(holder->message.getTimeStamp()));
        auto frame = static_cast<std::int64_t>(std::llround(seconds * sampleRate));
        events.push_back(*event);
        eventBlocks.push_back(frame / blockSize);
        events.back().frameOffset = static_cast<std::uint16_t>(frame % blockSize);
    }
    blocks = eventBlocks.empty() ? 0 : eventBlocks.back() + 1;
    return true;
}

std::span<const InstrumentMidiEvent> MidiTimeline::eventsOfBlock(std::int64_t index) const
{
    const auto [first, last] = std::equal_range(eventBlocks.begin(), eventBlocks.end(), index);
    return std::span<const InstrumentMidiEvent>(
        events.data() + (first - eventBlocks.begin()), static_cast<std::size_t>(last - first));
}

std::vector<InstrumentMidiEvent> MidiTimeline::notesHeldAt(std::int64_t index) const
{
    // The latest note-on of each channel and note that no note-off has ended yet.
    std::map<std::pair<int, int>, InstrumentMidiEvent> sounding;
    for (std::size_t i = 0; i < events.size() && eventBlocks[i] < index; ++i) {
        const InstrumentMidiEvent& event = events[i];
        const std::pair<int, int> key { event.channel, event.number };
        if (event.kind == Block::kNoteOn && event.velocity > 0)
            sounding[key] = event;
        else if (event.kind == Block::kNoteOn || event.kind == Block::kNoteOff)
            sounding.erase(key);
    }
    std::vector<InstrumentMidiEvent> held;
    for (const auto& entry : sounding) {
        InstrumentMidiEvent event = entry.second;
        event.frameOffset = 0;
        held.push_back(event);
    }
    return held;
}
