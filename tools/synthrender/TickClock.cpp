#include "tools/synthrender/TickClock.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr double kMaxTempo = 10000.0;
constexpr int kMaxNumerator = 64;
constexpr int kMaxDenominatorPower = 6; // 64
/// Far less than a frame, in bars, at any tempo and rate a transport holds.
constexpr double kBarSnap = 1e-9;

/// Seconds per tick of a file whose ticks are no quarter notes' (SMPTE
/// frames, or JUCE's seconds for a time format of 0).
double absoluteTickLength(int timeFormat)
{
    if (timeFormat == 0)
        return 1.0;
    const int ticksPerSecond = -(timeFormat >> 8) * (timeFormat & 0xff);
    return ticksPerSecond > 0 ? 1.0 / ticksPerSecond : 0.0;
}

} // namespace

TickClock::TickClock(const juce::MidiFile& midi, const TransportOptions& replaced, double sampleRate)
    : timeFormat(midi.getTimeFormat())
    , sampleRate(sampleRate)
{
    const double tempo = replaced.tempoOrDefault();
    if (timeFormat > 0) {
        const double ticksPerQuarter = timeFormat & 0x7fff;
        quartersPerTick = 1.0 / ticksPerQuarter;
        if (replaced.tempo)
            segments.push_back({ 0.0, 0.0, quartersPerTick * (60.0 / tempo), tempo });
        else
            readTempos(midi, ticksPerQuarter);
    } else {
        // The ticks are time already; the tempo only tells the quarter notes.
        const double tickLength = absoluteTickLength(timeFormat);
        quartersPerTick = tickLength * tempo / 60.0;
        segments.push_back({ 0.0, 0.0, tickLength, tempo });
    }
    const TransportOptions::TimeSignature signature = replaced.signatureOrDefault();
    signatures.push_back({ 0.0, signature.numerator, signature.denominator });
    if (!replaced.timeSignature)
        readSignatures(midi);
    placeChanges();
}

void TickClock::readTempos(const juce::MidiFile& midi, double ticksPerQuarter)
{
    const double tickLength = 1.0 / ticksPerQuarter;
    std::vector<std::pair<double, double>> tempos; // tick, seconds per quarter note
    for (int track = 0; track < midi.getNumTracks(); ++track) {
        for (const auto* holder : *midi.getTrack(track)) {
            if (holder->message.isTempoMetaEvent())
                tempos.emplace_back(holder->message.getTimeStamp(), holder->message.getTempoSecondsPerQuarterNote());
        }
    }
    std::stable_sort(tempos.begin(), tempos.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    segments.push_back({ 0.0, 0.0, 0.5 * tickLength, TransportOptions::kDefaultTempo }); // until the first change
    for (const auto& [tick, secondsPerQuarter] : tempos) {
        const Segment& last = segments.back();
        if (tick > last.tick)
            segments.push_back({ tick, last.seconds + (tick - last.tick) * last.secondsPerTick, 0.0, 0.0 });
        // Of several changes at one tick the last holds.
        segments.back().secondsPerTick = tickLength * secondsPerQuarter;
        segments.back().tempo
            = secondsPerQuarter > 0.0 ? 60.0 / secondsPerQuarter : std::numeric_limits<double>::infinity();
    }
}

void TickClock::readSignatures(const juce::MidiFile& midi)
{
    struct Change {
        double tick;
        int numerator;
        int power; ///< of two, the denominator
    };
    std::vector<Change> changes;
    for (int track = 0; track < midi.getNumTracks(); ++track) {
        for (const auto* holder : *midi.getTrack(track)) {
            const juce::MidiMessage& message = holder->message;
            if (!message.isTimeSignatureMetaEvent())
                continue;
            if (message.getMetaEventLength() < 2) {
                ++leftOut;
                continue;
            }
            const juce::uint8* data = message.getMetaEventData();
            changes.push_back({ message.getTimeStamp(), data[0], data[1] });
        }
    }
    std::stable_sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
    for (const Change& change : changes) {
        if (change.numerator < 1 || change.numerator > kMaxNumerator || change.power > kMaxDenominatorPower) {
            ++leftOut;
            continue;
        }
        if (change.tick > signatures.back().tick)
            signatures.push_back({ change.tick, 0, 0 });
        // Of several changes at one tick the last holds.
        signatures.back().numerator = change.numerator;
        signatures.back().denominator = 1 << change.power;
    }
}

/// The frame of each change, as an event at its tick is placed.
void TickClock::placeChanges()
{
    for (Segment& segment : segments) {
        segment.frame = std::llround(segment.seconds * sampleRate);
        capped += segment.tempo <= kMaxTempo ? 0 : 1;
    }
    for (Signature& signature : signatures)
        signature.frame = std::llround(seconds(signature.tick) * sampleRate);
}

double TickClock::seconds(double tick) const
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

// The last change at or before the frame: a change there holds from it on.
const TickClock::Segment& TickClock::segmentAt(std::int64_t frame) const
{
    auto after = std::upper_bound(segments.begin() + 1, segments.end(), frame,
        [](std::int64_t value, const Segment& segment) { return value < segment.frame; });
    return *(after - 1);
}

const TickClock::Signature& TickClock::signatureAt(std::int64_t frame) const
{
    auto after = std::upper_bound(signatures.begin() + 1, signatures.end(), frame,
        [](std::int64_t value, const Signature& signature) { return value < signature.frame; });
    return *(after - 1);
}

double TickClock::toldTempo(double tempo) noexcept { return tempo <= kMaxTempo ? tempo : kMaxTempo; }

tidewell::Transport TickClock::transportAt(std::int64_t frame) const
{
    const Segment& segment = segmentAt(frame);
    const double moment = static_cast<double>(frame) / sampleRate;
    // Within half a frame of its change a segment may start a hair later.
    const double tick = segment.secondsPerTick > 0.0
        ? std::max(segment.tick, segment.tick + (moment - segment.seconds) / segment.secondsPerTick)
        : segment.tick;
    const double quarters = tick * quartersPerTick;
    const Signature& signature = signatureAt(frame);
    tidewell::Transport transport
        = tidewell::transportAt(toldTempo(segment.tempo), signature.numerator, signature.denominator);
    transport.position_samples = frame;
    transport.position_quarters = quarters;
    // Whole bars since the change; a rounding error short of a bar line is on it.
    const double start = signature.tick * quartersPerTick;
    const double bar = signature.numerator * 4.0 / signature.denominator;
    const double bars = std::floor(std::max(0.0, quarters - start) / bar + kBarSnap);
    transport.bar_start_quarters = start + bars * bar;
    return transport;
}
