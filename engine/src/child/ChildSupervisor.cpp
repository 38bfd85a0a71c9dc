/*
 * Owns one child process from its launch to its reaping. start() creates the process and remembers
 * its log; waitForExit() is the one place that reaps it, and exitCode(), running(), end(), info()
 * and health() all learn of the exit through it. The code is kept once it is known, so later calls
 * answer without asking the process again. health() judges a running child by comparing the
 * progress it is given with that of earlier calls, so it has to be called repeatedly.
 */
#include "engine/src/child/ChildSupervisor.h"

#include "platform/FileSystem.h"

#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/ExitCode.h"
#include "platform/ProcessWatch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tidewell {

namespace {

constexpr int kReapAfterKillMs = 5000;
constexpr std::size_t kLogTailBytes = 16 * 1024;

} // namespace

ChildSupervisor::ChildSupervisor(std::string name)
    : program(std::move(name))
{ }

ChildSupervisor::~ChildSupervisor()
{
    child.reset(); // ends a child still running, so its log file is closed
    if (!ownLog.empty()) {
        // The child may never have written its log, so a failure to remove it is no error.
        std::error_code ignored;
        std::filesystem::remove(platform::filePath(ownLog), ignored);
    }
}

const std::string& ChildSupervisor::ownLogPath()
{
    // Shared by every supervisor in the process, so two children of the same program get different
    // files.
    static std::atomic<std::uint32_t> sequence { 0 };
    if (ownLog.empty()) {
        std::error_code error;
        std::filesystem::path folder = std::filesystem::temp_directory_path(error);
        if (error)
            folder = ".";
        const std::string name = "tidewell-" + program + "-" + std::to_string(platform::currentProcessId()) + "-"
            + std::to_string(sequence++) + ".log";
        ownLog = platform::pathText(folder / name);
    }
    return ownLog;
}

bool ChildSupervisor::start(
    const std::string& path, const std::vector<std::string>& args, const Output& io, std::string& error)
{
    // The pointer stays set after the child has ended, so a supervisor that has started a child
    // refuses a second start. A failed start leaves it null and may be repeated.
    if (child) {
        error = program + " runs already";
        return false;
    }
    logFile = io.stderrPath.empty() ? io.stdoutPath : io.stderrPath;
    child = platform::ChildProcess::start(path, args, { io.stdoutPath, io.stderrPath }, error);
    exit.reset();
    stillSinceNs = -1;
    return child != nullptr;
}

std::uint32_t ChildSupervisor::pid() const noexcept { return child ? child->pid() : 0; }

std::optional<int> ChildSupervisor::waitForExit(int timeoutMs)
{
    // Held for the whole wait, so the child is reaped by one thread at a time; a second caller
    // waits here and then finds the stored code.
    std::lock_guard lock(exitMutex);
    if (child && !exit)
        exit = child->waitForExit(std::max(timeoutMs, 0));
    return exit;
}

std::optional<int> ChildSupervisor::exitCode() { return waitForExit(0); }

bool ChildSupervisor::running() { return child && !exitCode(); }

ChildSupervisor::Ending ChildSupervisor::end(int timeoutMs, const std::function<void()>& serve)
{
    Ending ending;
    if (!child)
        return ending;
    const std::int64_t deadline
        = platform::monotonicNs() + static_cast<std::int64_t>(std::max(timeoutMs, 0)) * 1'000'000;
    for (;;) {
        if (serve)
            serve();
        // With serve the wait is cut into slices of 1 ms, so that serve runs between them; without
        // it one wait covers the bound. For example, end(0, serve) calls serve once and gives the
        // child up to 1 ms before the kill.
        if (auto code = waitForExit(serve ? 1 : std::max(timeoutMs, 0))) {
            ending.exitCode = code;
            return ending;
        }
        if (platform::monotonicNs() >= deadline)
            break;
    }
    child->kill();
    ending.killed = true;
    // This wait is bounded too, so the exit code can be empty even after a kill.
    ending.exitCode = waitForExit(kReapAfterKillMs);
    return ending;
}

std::string ChildSupervisor::describeExit(int code) const { return program + " " + platform::describeExitCode(code); }

ChildInfo ChildSupervisor::info(std::size_t logLines)
{
    ChildInfo info;
    info.pid = pid();
    info.started = started();
    // Asked once, with `running` derived from the answer, so that the two fields cannot contradict
    // each other when the child ends meanwhile.
    info.exitCode = started() ? exitCode() : std::nullopt;
    info.running = started() && !info.exitCode;
    if (info.exitCode)
        info.exitText = describeExit(*info.exitCode);
    info.logTail = logTail(logLines);
    return info;
}

std::string ChildSupervisor::logTail(std::size_t lines) const
{
    std::ifstream file(platform::filePath(logFile), std::ios::binary | std::ios::ate);
    if (logFile.empty() || !file)
        return {};
    const std::streamoff size = file.tellg();
    // Only the last 16 KiB are read, however long the log is; fewer lines than asked for come back
    // when they do not fit.
    const std::streamoff from = std::max<std::streamoff>(0, size - static_cast<std::streamoff>(kLogTailBytes));
    file.seekg(from);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t at = text.size();
    // The final newline ends the last line and does not start another, so it is not counted. For
    // "a\nb\nc\n" and two lines, the scan goes back from the c, meets its second newline after the
    // a and returns "b\nc\n".
    if (at > 0 && text[at - 1] == '\n')
        --at;
    for (std::size_t found = 0; at > 0; --at) {
        if (text[at - 1] == '\n' && ++found == lines)
            break;
    }
    return text.substr(at);
}

ChildSupervisor::Health ChildSupervisor::health(
    std::uint64_t progress, bool owesOutput, std::int64_t hangNs, std::uint32_t heartbeat)
{
    if (!running())
        return Health::dead;
    const std::int64_t now = platform::monotonicNs();
    // Any progress, or owing nothing, restarts the measurement. With a hang time of 50 ms, a child
    // first seen owing at 0 ms is hung at 50 ms if its progress is still the same.
    if (!owesOutput || progress != lastProgress || stillSinceNs < 0) {
        lastProgress = progress;
        stillSinceNs = owesOutput ? now : -1;
        beatWhenStill = heartbeat;
        beatMoved = false;
        return Health::working;
    }
    beatMoved = heartbeat != beatWhenStill;
    return now - stillSinceNs >= hangNs ? Health::hung : Health::working;
}

} // namespace tidewell
