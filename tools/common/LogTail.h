#pragma once

#include <juce_core/juce_core.h>

#include <string>

/// The end of a child's log, shown on the error stream when a run fails.
struct LogTail {
    /// Prints the last `count` lines of `log` as "TOOL: last lines of
    /// PROGRAM's log (PATH):" and the lines indented. A temporary log, which
    /// is removed at the end of the run, is not named; the line says how to
    /// keep one instead. True when the log held anything.
    static bool show(
        const std::string& tool, const std::string& program, const juce::File& log, bool temporary, int count);
};
