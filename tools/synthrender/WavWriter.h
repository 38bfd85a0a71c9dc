#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

/// Writes a stereo WAV file through a temporary file that replaces the target
/// only once everything is written.
class WavWriter {
public:
    bool open(const std::string& path, double sampleRate, int bits, std::string& error);
    bool write(const float* left, const float* right, int frames);
    bool commit(std::string& error);

private:
    juce::File target;
    std::unique_ptr<juce::TemporaryFile> temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};
