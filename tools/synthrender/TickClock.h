#pragma once

#include "tidewell/Transport.h"
#include "tools/common/TransportOptions.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace juce {
class MidiFile;
} // namespace juce

/// The time of each tick of a MIDI file and the transport at each moment of
/// it, from the file's tempo map and time signatures or the constant ones
/// given in their place. Both are turned once into sorted tables, so that a
/// tick's time and a moment's transport cost one search each (JUCE's own
/// conversion walks the whole tempo map for every event).
class TickClock {
public:
    /// The map of `midi`, with the tempo and the time signature of
    /// `replaced`, where it gives them, in place of the file's, for a render
    /// at `sampleRate`.
    TickClock(const juce::MidiFile& midi, const TransportOptions& replaced, double sampleRate);

    /// Seconds from the start of the file to `tick`.
    double seconds(double tick) const;
    /// The transport at `frame` from the start, playing: the tempo and time
    /// signature in effect there (a change takes effect at the frame an
    /// event at its tick falls on), the position in quarter notes from the
    /// ticks, the bar start from the time signature changes.
    tidewell::Transport transportAt(std::int64_t frame) const;

    double firstTempo() const noexcept { return toldTempo(segments.front().tempo); }
    TransportOptions::TimeSignature firstSignature() const noexcept
    {
        return { signatures.front().numerator, signatures.front().denominator };
    }
    /// Changes after the start of the file.
    std::size_t tempoChanges() const noexcept { return segments.size() - 1; }
    std::size_t signatureChanges() const noexcept { return signatures.size() - 1; }
    /// Tempos of the file above what a transport holds; 10000 is told there.
    std::size_t temposCapped() const noexcept { return capped; }
    /// Time signatures of the file that a transport cannot hold, left out.
    std::size_t signaturesLeftOut() const noexcept { return leftOut; }

private:
    struct Segment {
        double tick;
        double seconds;
        double secondsPerTick;
        double tempo; ///< quarter notes per minute
        std::int64_t frame = 0; ///< where it takes effect
    };
    struct Signature {
        double tick;
        int numerator;
        int denominator;
        std::int64_t frame = 0;
    };

    void readTempos(const juce::MidiFile& midi, double ticksPerQuarter);
    void readSignatures(const juce::MidiFile& midi);
    void placeChanges();
    const Segment& segmentAt(std::int64_t frame) const;
    const Signature& signatureAt(std::int64_t frame) const;
    static double toldTempo(double tempo) noexcept;

    int timeFormat;
    double sampleRate;
    double quartersPerTick = 0.0;
    std::vector<Segment> segments;
    std::vector<Signature> signatures;
    std::size_t capped = 0;
    std::size_t leftOut = 0;
};
