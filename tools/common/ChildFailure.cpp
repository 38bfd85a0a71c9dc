/*
 * Turns the loss or failure of a helper into an error message, an exit code for the tool to return
 * and the tail of the logs. The failure paths pass through messages.fail(), and those for a failed
 * start or render then print the logs. loss() prints nothing itself: it returns a sentence for the
 * caller to report.
 */
#include "tools/common/ChildFailure.h"

#include "tools/common/LogTail.h"

#include <utility>

namespace {

constexpr int kLostStopTimeoutMs = 1000; ///< a helper that died or hung: killed after this
constexpr int kHungStopTimeoutMs = 0; ///< a render that failed on a lost helper ends it at once

} // namespace

ChildFailure::ChildFailure(ToolMessages& messages, Setup setup)
    : messages(messages)
    , setup(std::move(setup))
{ }

int ChildFailure::interrupted() const
{
    return messages.fail(setup.interruptedCode, "interrupted; nothing was written");
}

int ChildFailure::interrupted(HelperChild& child) const
{
    child.stop(kStopTimeoutMs);
    return interrupted();
}

int ChildFailure::startFailure(
    const HelperChild& child, int code, const std::string& text, std::initializer_list<juce::File> logs) const
{
    // A cancelled start returns the interrupted code instead of `code`, and no logs are shown.
    if (child.cancelled())
        return interrupted();
    messages.fail(code, text);
    for (const juce::File& log : logs)
        showLogTail(log);
    return code;
}

int ChildFailure::renderFailure(
    HelperChild& child, int code, const std::string& text, std::initializer_list<juce::File> logs) const
{
    child.stop(child.lost() ? kHungStopTimeoutMs : kStopTimeoutMs);
    messages.fail(code, text);
    for (const juce::File& log : logs)
        showLogTail(log);
    return code;
}

std::string ChildFailure::loss(HelperChild& child) const
{
    // Both are read before rescue() and stop() act on the child, so the sentence describes the
    // state in which it was lost.
    const bool hung = child.hung();
    const std::string reason = child.errorText();
    child.rescue();
    const std::optional<int> exit = child.stop(kLostStopTimeoutMs);
    if (hung)
        return setup.program + " stopped answering (" + reason + ")";
    // Without an exit code, the client's own error text is the best account left.
    return exit ? child.describeExit(*exit) : reason;
}

void ChildFailure::showLogTail(const juce::File& log) const
{
    LogTail::show(messages.name(), setup.program, log, setup.temporaryLogs, setup.logLines);
}
