/*
 * Runs the scan of a plug-in in a child process and collects the answer through two temporary
 * files. scan() starts the program again with --probe, which leads to probe() in the child;
 * probe() picks the prober for the format and prints a record for each plug-in found, and scan()
 * turns those lines back into PluginInfo entries. A failed start, a timeout, a death by signal or
 * an answer without records becomes a single entry with the matching status, so scan() never
 * returns an empty list.
 */
#include "tools/scan/ProbeRunner.h"

#include "tools/scan/Vst2Probe.h"
#include "tools/scan/Vst3Probe.h"

#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"

#include "platform/ProcessWatch.h"
#include "tidewell/PluginFormat.h"
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

namespace {

// Exit codes from here up count as death by a signal: 139 is reported as signal 139 - 128 = 11.
constexpr int kSignalBase = 128;

PluginInfo problem(const PluginFolders::Candidate& candidate, std::string status, std::string detail)
{
    PluginInfo info;
    info.path = candidate.path;
    info.format = candidate.format;
    info.status = std::move(status);
    info.detail = std::move(detail);
    return info;
}

std::vector<std::string> linesOf(const std::string& path)
{
    std::ifstream in(platform::filePath(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

/// The child's last words on standard error, for a failure's detail.
std::string lastLine(const std::string& path)
{
    auto lines = linesOf(path);
    return lines.empty() ? std::string() : lines.back();
}

} // namespace

ProbeRunner::ProbeRunner(std::string selfPath, int timeoutMs)
    : selfPath(std::move(selfPath))
    , timeoutMs(timeoutMs)
{ }

std::vector<PluginInfo> ProbeRunner::scan(const PluginFolders::Candidate& candidate)
{
    // The process id separates programs that scan at the same time, and the counter separates
    // successive calls on one runner.
    auto base = std::filesystem::temp_directory_path()
        / ("tidewell-scan-" + std::to_string(platform::currentProcessId()) + "-" + std::to_string(runs++));
    platform::ChildProcess::Options options;
    options.stdoutPath = platform::pathText(base) + ".out";
    options.stderrPath = platform::pathText(base) + ".err";
    std::string error;
    auto child
        = platform::ChildProcess::start(selfPath, { "--probe", candidate.format, candidate.path }, options, error);
    std::vector<PluginInfo> found;
    if (child == nullptr) {
        found.push_back(problem(candidate, "failed", "cannot start the probe: " + error));
        return found;
    }
    std::optional<int> code = child->waitForExit(timeoutMs);
    if (!code) {
        // The second wait gives the killed child time to end before its output files are removed.
        child->kill();
        child->waitForExit(timeoutMs);
        found.push_back(problem(candidate, "timeout", "no answer within " + std::to_string(timeoutMs) + " ms"));
    } else if (*code >= kSignalBase) {
        found.push_back(problem(candidate, "crashed", "ended by signal " + std::to_string(*code - kSignalBase)));
    } else {
        for (const auto& line : linesOf(options.stdoutPath)) {
            // A record lacks path and format, so they come from the candidate before the line is
            // read into the entry.
            PluginInfo info = problem(candidate, "ok", "");
            if (PluginInfo::fromRecord(line, info))
                found.push_back(info);
        }
        // Exit code 1 is not looked at by itself: the lack of records makes the failure, and the
        // last line on standard error explains it.
        if (found.empty())
            found.push_back(problem(candidate, "failed", lastLine(options.stderrPath)));
    }
    // Passing an error code keeps a failed removal from throwing and losing the result.
    std::error_code ignored;
    std::filesystem::remove(platform::filePath(options.stdoutPath), ignored);
    std::filesystem::remove(platform::filePath(options.stderrPath), ignored);
    return found;
}

int ProbeRunner::probe(const std::string& format, const std::string& path)
{
    std::vector<PluginInfo> found;
    std::string error;
    bool ok = false;
    const std::optional<tidewell::PluginFormat> parsed = tidewell::parseFormat(format);
    if (parsed == tidewell::PluginFormat::vst3) {
        ok = Vst3Probe::run(path, found, error);
    } else if (parsed == tidewell::PluginFormat::vst2) {
        PluginInfo info;
        ok = Vst2Probe::run(path, info, error);
        if (ok)
            found.push_back(info);
    } else {
        error = "unknown format " + format;
    }
    // The plug-in may have written to standard output itself; each record is
    // one whole line, so those lines are simply not records.
    std::fflush(stdout);
    // Ends a line the plug-in may have left unfinished, so that the first record starts on a line
    // of its own.
    std::cout << '\n';
    for (const auto& info : found)
        std::cout << info.toRecord() << '\n';
    std::cout.flush();
    if (!ok)
        std::cerr << error << std::endl;
    return ok ? 0 : 1;
}
