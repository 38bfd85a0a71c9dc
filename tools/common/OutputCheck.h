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
};
