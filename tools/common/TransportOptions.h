#pragma once

#include "tidewell/Transport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// --tempo and --time-signature, as both render tools take them. Each
/// replaces what the tool plays without it: 120 quarter notes per minute in
/// 4/4, or a MIDI file's own tempo map and time signatures.
class TransportOptions {
public:
    struct TimeSignature {
        int numerator = 4;
        int denominator = 4;
    };

    static constexpr double kDefaultTempo = 120.0;

    /// Takes the value `text` of `option` when it is one of the two; false
    /// when it is neither. A value it does not take leaves the reason in
    /// `problem`.
    bool take(std::string_view option, std::string_view text, std::string& problem);

    double tempoOrDefault() const noexcept { return tempo.value_or(kDefaultTempo); }
    TimeSignature signatureOrDefault() const noexcept { return timeSignature.value_or(TimeSignature {}); }

    /// The transport `frame` frames into a render at `sampleRate` that plays
    /// at this constant tempo and signature from position 0 (a frame before
    /// it is a count-in).
    tidewell::Transport at(std::int64_t frame, double sampleRate) const noexcept;

    /// "N/D".
    static std::string describe(TimeSignature signature);

    std::optional<double> tempo;
    std::optional<TimeSignature> timeSignature;
};
