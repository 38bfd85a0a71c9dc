#pragma once

#include <juce_core/juce_core.h>

#include <string>

/// The files of one render beside rackrunner: the job file it reads (and the
/// capture file --save-state makes it write beside that), temporary, and its
/// log: the file --log names, else a temporary one. The temporary files are
/// removed at the end.
class RunFiles {
public:
    explicit RunFiles(const std::string& logPath);
    ~RunFiles();
    RunFiles(const RunFiles&) = delete;
    RunFiles& operator=(const RunFiles&) = delete;

    const juce::File& job() const noexcept { return jobFile; }
    const juce::File& log() const noexcept { return logFile; }

private:
    juce::File jobFile;
    juce::File logFile;
    bool keepLog = false; ///< the log is the one --log names
};
