#pragma once

#include <juce_core/juce_core.h>

#include <string>

/// synthcell's two streams: the file --log names and its sibling NAME.err,
/// or temporary files that are removed at the end.
class SynthcellLogs {
public:
    explicit SynthcellLogs(const std::string& path);
    ~SynthcellLogs();
    SynthcellLogs(const SynthcellLogs&) = delete;
    SynthcellLogs& operator=(const SynthcellLogs&) = delete;

    const juce::File& out() const noexcept { return outFile; }
    const juce::File& err() const noexcept { return errFile; }

private:
    juce::File outFile;
    juce::File errFile;
    bool temporary = false;
};
