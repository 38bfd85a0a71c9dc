#pragma once

#include "tools/common/WholeFileWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <string>

/// A stereo WAV file being written. The audio goes into a temporary file
/// beside the target, which replaces the target only on commit(), so a failed
/// or interrupted render never leaves a half-written output behind.
class OutputWav {
public:
    /// False with the reason in `error` when the file cannot be created.
    bool open(const std::string& path, double sampleRate, int bits, std::string& error);
    /// False once a write failed; error() says why.
    bool write(const float* left, const float* right, int frames);
    /// Finishes the header and puts the file in place; false with the reason
    /// (the path and the system's words), the temporary file removed.
    bool commit(std::string& error);

    /// Why the last write failed: "cannot write out.wav: No space left on device".
    std::string error() const { return file.failure(); }

    /// Samples beyond full scale written to an integer file, where they clip.
    std::int64_t clippedSamples() const noexcept { return clipped; }
    /// The largest magnitude written so far.
    float peak() const noexcept { return largest; }
    /// A warning line when samples clipped, else empty.
    std::string clipWarning() const;

private:
    void measure(const float* samples, int frames) noexcept;

    WholeFileWriter file; ///< outlives the writer, which writes the header last
    std::unique_ptr<juce::AudioFormatWriter> writer;
    int bitsPerSample = 0;
    std::int64_t clipped = 0;
    float largest = 0.0f;
};
