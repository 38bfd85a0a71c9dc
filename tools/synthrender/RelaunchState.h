#pragma once

#include <juce_core/juce_core.h>

#include <string>

/// The instrument's state for a relaunched synthcell, in a temporary preset
/// file that is removed at the end.
class RelaunchState {
public:
    RelaunchState() = default;
    ~RelaunchState();
    RelaunchState(const RelaunchState&) = delete;
    RelaunchState& operator=(const RelaunchState&) = delete;

    /// Writes `state` (Base64 text) whole; false with the reason in `error`.
    bool write(const std::string& state, std::string& error);
    std::string path() const { return file.getFullPathName().toStdString(); }

private:
    juce::File file;
};
