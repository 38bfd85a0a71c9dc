/*
 * Sends each message to the error stream under the tool's name and keeps what the JSON output
 * needs. warn() stores its text for addTo(), which puts it into the final report or, through
 * fail(), into the error object. run() wraps the whole tool, so exceptions end in fail() too.
 */
#include "tools/common/ToolMessages.h"

#include "tools/common/JsonReport.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string_view>
#include <utility>

ToolMessages::ToolMessages(std::string tool, int usageCode)
    : tool(std::move(tool))
    , usageCode(usageCode)
{ }

int ToolMessages::fail(int code, const std::string& text)
{
    const std::string line = code == usageCode ? text + " (try --help)" : text;
    std::fprintf(stderr, "%s: %s\n", tool.c_str(), line.c_str());
    // Standard output gets one error object at most; later failures still reach the error stream
    // and return their own code.
    if (json && !failed) {
        JsonReport report;
        report.text("error", line).integer("exit_code", code);
        addTo(report);
        std::printf("%s\n", report.str().c_str());
    }
    failed = true;
    return code;
}

void ToolMessages::warn(const std::string& text)
{
    std::fprintf(stderr, "%s: warning: %s\n", tool.c_str(), text.c_str());
    warnings.push_back(text);
}

void ToolMessages::say(const std::string& text) const { std::fprintf(stderr, "%s: %s\n", tool.c_str(), text.c_str()); }

void ToolMessages::addTo(JsonReport& report) const
{
    if (!warnings.empty())
        report.texts("warnings", warnings);
}

// The parameter `tool` hides the member of that name, which fail() prints.
int ToolMessages::run(int argc, char** argv, int internalError, const std::function<int(int, char**)>& tool)
{
    // A usage error is reported as JSON too when --json was asked for.
    setJson(std::find(argv + 1, argv + argc, std::string_view("--json")) != argv + argc);
    try {
        return tool(argc, argv);
    } catch (const std::exception& failure) {
        return fail(internalError, std::string("unexpected error: ") + failure.what());
    } catch (...) {
        return fail(internalError, "unexpected error");
    }
}
