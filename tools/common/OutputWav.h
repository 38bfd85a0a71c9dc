#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

/// A stereo WAV file being written. The audio goes into a temporary file
/// beside the target, which replaces the target only on commit(), so a failed
/// render never leaves a half-written output behind.
class OutputWav {
public:
    /// False with the reason in `error` when the file cannot be created.
    bool open(const std::string& path, double sampleRate, int bits, std::string& error);
    bool write(const float* left, const float* right, int frames);
    bool commit(std::string& error);

private:
    juce::File target;
    std::unique_ptr<juce::TemporaryFile> temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};
