#pragma once

#include "tools/common/HelperChild.h"
#include "tools/common/ToolMessages.h"

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <string>

/// What a render tool says when its helper program fails to start, dies or
/// hangs: the failure line with its exit code, how the program ended, and the
/// end of its logs.
class ChildFailure {
public:
    struct Setup {
        std::string program; ///< "rackrunner"
        int interruptedCode = 0; ///< the exit code of an interrupted run
        int logLines = 0; ///< lines shown from the end of a log
        bool temporaryLogs = true; ///< the logs are removed at the end of the run (no --log)
    };

    /// The time a helper that works is given to stop.
    static constexpr int kStopTimeoutMs = 5000;

    ChildFailure(ToolMessages& messages, Setup setup);

    /// "interrupted; nothing was written"; the interrupted exit code.
    int interrupted() const;
    /// The same, `child` stopped first.
    int interrupted(HelperChild& child) const;
    /// A helper that did not start: an interruption when the start was
    /// interrupted, else `text` with `code` and the end of each of `logs`.
    int startFailure(
        const HelperChild& child, int code, const std::string& text, std::initializer_list<juce::File> logs) const;
    /// A render that failed: stops `child` (at once when it was lost, since
    /// it was waited for already) and reports `text` with `code` and the end
    /// of each of `logs`.
    int renderFailure(
        HelperChild& child, int code, const std::string& text, std::initializer_list<juce::File> logs) const;
    /// Stops a lost helper, killing it after a short bound, and says what
    /// happened to it: "rackrunner ended by signal 11", "rackrunner stopped
    /// answering (REASON)".
    std::string loss(HelperChild& child) const;

    /// Prints the last lines of `log` (see LogTail).
    void showLogTail(const juce::File& log) const;
    ToolMessages& tool() const noexcept { return messages; }

private:
    ToolMessages& messages;
    Setup setup;
};
