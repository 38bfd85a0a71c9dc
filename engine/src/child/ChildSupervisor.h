#pragma once

#include "tidewell/ChildInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class ChildProcess;
} // namespace platform

namespace tidewell {

/// One helper program of the engine's: starts it, says whether it still runs,
/// ends it within a bound (asking first, killing after), tells hung from
/// working by the progress it makes while it owes output, and keeps the tail
/// of its log for reports. Both clients handle their child through it.
/// running(), exitCode() and health() may be called from any thread.
class ChildSupervisor {
public:
    /// `program` names the child in texts ("rackrunner", "synthcell").
    explicit ChildSupervisor(std::string program);
    ~ChildSupervisor();
    ChildSupervisor(const ChildSupervisor&) = delete;
    ChildSupervisor& operator=(const ChildSupervisor&) = delete;

    struct Output {
        std::string stdoutPath; ///< empty: inherited
        std::string stderrPath; ///< empty: inherited
    };

    /// Starts `path` with `args`; false with the reason in `error`. The
    /// child's log is the file `io.stderrPath` names (else its stdoutPath).
    bool start(const std::string& path, const std::vector<std::string>& args, const Output& io, std::string& error);

    bool started() const noexcept { return child != nullptr; }
    std::uint32_t pid() const noexcept;

    /// False once the child has ended (or when none was started).
    bool running();
    /// The exit code once the child has ended; 128 + n for signal n.
    std::optional<int> exitCode();
    /// Waits up to `timeoutMs` for the child to end.
    std::optional<int> waitForExit(int timeoutMs);

    struct Ending {
        std::optional<int> exitCode;
        bool killed = false; ///< it had not ended within the bound
    };
    /// Waits up to `timeoutMs` for the child to end, calling `serve` about
    /// every millisecond meanwhile (to ask it to stop, or to keep it from
    /// waiting on this side); kills it after that and reaps it.
    Ending end(int timeoutMs, const std::function<void()>& serve = {});

    /// A log file in the temporary folder named for this child
    /// ("tidewell-rackrunner-<pid>-<n>.log"), for a client that was given
    /// none; the supervisor removes it when it is destroyed. The same path on
    /// every call.
    const std::string& ownLogPath();
    /// The file the child's log goes to; empty when it is this process's stream.
    const std::string& logPath() const noexcept { return logFile; }

    /// "rackrunner exited with code 3", "... ended by signal 11".
    std::string describeExit(int code) const;
    /// The last `lines` lines of the child's log file; empty without one.
    std::string logTail(std::size_t lines = 20) const;
    /// The child's pid, whether and how it ended, and its log's last `logLines` lines.
    ChildInfo info(std::size_t logLines);

    enum class Health {
        working, ///< runs, and has made progress or owes nothing
        dead, ///< has ended
        hung, ///< runs, owes output and has not moved for the hang time
    };
    /// The child's health from `progress` (any number the child advances as
    /// it works: a counter it writes) and whether it owes output now. A child
    /// that owes nothing is never hung; the clock starts when it first owes.
    /// `heartbeat` is the child's heartbeat counter, looked at alongside.
    Health health(std::uint64_t progress, bool owesOutput, std::int64_t hangNs, std::uint32_t heartbeat);
    /// Whether the heartbeat moved while the child was still: its other
    /// threads live although its work does not move.
    bool heartbeatMovedWhileStill() const noexcept { return beatMoved; }

private:
    std::string program;
    std::string logFile;
    std::string ownLog; ///< the file ownLogPath() named; removed with the supervisor
    std::unique_ptr<platform::ChildProcess> child;
    std::optional<int> exit;
    std::mutex exitMutex; ///< guards the reaping and `exit`

    std::uint64_t lastProgress = 0;
    std::int64_t stillSinceNs = -1; ///< when the child last moved while owing; -1: owes nothing
    std::uint32_t beatWhenStill = 0;
    bool beatMoved = false;
};

} // namespace tidewell
