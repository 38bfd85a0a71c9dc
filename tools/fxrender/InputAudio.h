#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

/// Opens the input of a render (WAV or AIFF), saying why when it cannot,
/// and never promising more frames than the file holds.
class InputAudio {
public:
    /// The reader of `path`; null with the reason in `error` (a missing file,
    /// a folder, a 64-bit or compressed WAV file, no audio file at all). A
    /// file whose header claims more frames than follow it gets a reader of
    /// the frames that are there, and `warning` says so.
    static std::unique_ptr<juce::AudioFormatReader> open(
        const std::string& path, std::string& error, std::string& warning);
};
