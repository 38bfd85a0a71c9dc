#pragma once

// How the VST3 effect vst3-context-probe (Vst3ContextProbe.cpp) tells a test
// what process context each block brought: it writes the context's fields
// into the first samples of its left output, every field a 64-bit word in
// four 16-bit pieces, each piece a float that holds it exactly; the rest of
// the block is silent. The right output is the right input.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace testplugins {

/// The fields of one block's process context, as the plug-in saw them.
struct ContextInAudio {
    std::int64_t given; ///< 1 when the block brought a process context
    std::int64_t state; ///< ProcessContext::state, the validity and transport flags
    double sampleRate;
    std::int64_t projectTimeSamples;
    std::int64_t systemTime;
    double projectTimeMusic;
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    std::int64_t timeSigNumerator;
    std::int64_t timeSigDenominator;
    std::int64_t numSamples;

    static constexpr std::size_t kWords = 13;
    /// The samples of the left output that carry the fields.
    static constexpr std::size_t kSamples = kWords * 4;

    /// Writes the fields into `samples`, which holds at least kSamples.
    void write(float* samples) const noexcept
    {
        std::uint64_t words[kWords];
        std::memcpy(words, this, sizeof words);
        for (std::size_t i = 0; i < kSamples; ++i)
            samples[i] = static_cast<float>((words[i / 4] >> (16 * (i % 4))) & 0xffffu);
    }

    /// The fields that `samples` carries; a sample that is no piece counts as 0.
    static ContextInAudio read(const float* samples) noexcept
    {
        std::uint64_t words[kWords] = {};
        for (std::size_t i = 0; i < kSamples; ++i) {
            const bool piece = samples[i] >= 0.0f && samples[i] <= 65535.0f;
            words[i / 4] |= (piece ? static_cast<std::uint64_t>(samples[i]) : 0u) << (16 * (i % 4));
        }
        ContextInAudio fields;
        std::memcpy(&fields, words, sizeof words);
        return fields;
    }
};

static_assert(sizeof(ContextInAudio) == ContextInAudio::kWords * 8);

} // namespace testplugins
