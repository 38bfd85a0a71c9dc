#pragma once

#include <cstdint>
#include <optional>

/// One block's transport as the exchange blocks carry it (72 bytes, native
/// byte order), written by the engine and checked by the program before use.
struct TransportRecord {
    static constexpr std::uint32_t kPlaying = 1;
    static constexpr std::uint32_t kRecording = 2;
    static constexpr std::uint32_t kCycle = 4;
    static constexpr std::uint32_t kKnownFlags = kPlaying | kRecording | kCycle;

    double tempo; ///< quarter notes per minute
    double positionQuarters;
    double barStartQuarters;
    double cycleStartQuarters;
    double cycleEndQuarters;
    std::int64_t positionSamples;
    std::int64_t systemTimeNs; ///< 0: none
    std::int32_t numerator;
    std::int32_t denominator;
    std::uint32_t flags;
    std::uint32_t reserved;

    /// The record if every field is one a transport can hold: a tempo above 0
    /// and at most 10,000, a time signature of 1 to 64 over a power of two up
    /// to 64, finite positions within 1e12 quarter notes, a cycle that ends
    /// after it starts when it is on, and no unknown flag. Unused bits and
    /// fields of a valid record are cleared.
    std::optional<TransportRecord> checked() const noexcept;

    /// The transport `frames` frames later at `sampleRate`, at this tempo:
    /// while playing the positions move on, and the bar start by whole bars;
    /// stopped, only the system time does.
    TransportRecord advanced(std::int64_t frames, double sampleRate) const noexcept;

    /// Quarter notes in one bar of this time signature.
    double barQuarters() const noexcept { return numerator * 4.0 / denominator; }
};

static_assert(sizeof(TransportRecord) == 72);
