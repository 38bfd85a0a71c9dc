#pragma once

#include <string>
#include <vector>

/// Guards the inputs of a render against being overwritten by its output.
class OutputCheck {
public:
    /// Why `output` must not be written: it is one of `inputs` (by name or
    /// through a link, compared as device and file number), or it is a MIDI
    /// file by name or content. Empty when it may be written.
    static std::string refusal(const std::string& output, const std::vector<std::string>& inputs);
    /// A warning when the name of `output` promises something other than
    /// the WAV file it gets ("out.mp3"); empty for a .wav or .wave name.
    static std::string nameWarning(const std::string& output);
};
