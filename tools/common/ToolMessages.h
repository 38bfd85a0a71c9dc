#pragma once

#include <functional>
#include <string>
#include <vector>

class JsonReport;

/// How a tool tells its user what went wrong: each failure and warning is a
/// line "TOOL: ..." on the error stream. With --json the failure that ends the
/// run is also the one JSON object on standard output, {"error": TEXT,
/// "exit_code": N}, and the warnings go into the final report.
class ToolMessages {
public:
    /// A failure with `usageCode` (a bad command line) ends in " (try --help)".
    ToolMessages(std::string tool, int usageCode);

    const std::string& name() const noexcept { return tool; }
    void setJson(bool on) noexcept { json = on; }
    bool jsonOutput() const noexcept { return json; }

    /// Reports the failure that ends the run; returns `code`. Only the
    /// first failure becomes the JSON object.
    int fail(int code, const std::string& text);
    /// "TOOL: warning: TEXT", kept for the final report.
    void warn(const std::string& text);
    /// "TOOL: TEXT", for what the run goes on after (not kept).
    void say(const std::string& text) const;
    /// Adds "warnings" to `report` when there were any.
    void addTo(JsonReport& report) const;

    /// The tool's main: sets the JSON mode from the arguments and runs
    /// `tool`; an exception it lets out is reported as a failure with
    /// `internalError`, so none leaves `main`.
    int run(int argc, char** argv, int internalError, const std::function<int(int, char**)>& tool);

private:
    std::string tool;
    int usageCode;
    bool json = false;
    bool failed = false;
    std::vector<std::string> warnings;
};
