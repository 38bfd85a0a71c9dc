#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

/// A started child program. Destruction kills it if it still runs and reaps it.
class ChildProcess {
public:
    struct Options {
        std::string stdoutPath; ///< empty: inherit
        std::string stderrPath; ///< empty: inherit
    };

    /// Starts `program` with `args` (without the program name). Null on failure,
    /// with the reason in `error`.
    static std::unique_ptr<ChildProcess> start(
        const std::string& program, const std::vector<std::string>& args, const Options& options, std::string& error);

    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    std::uint32_t pid() const noexcept;

    /// Waits up to `timeoutMs` for the child to end. Its exit code, or none while
    /// it still runs. A child ended by a signal reports 128 + the signal number.
    std::optional<int> waitForExit(int timeoutMs);

    /// Ends the child at once.
    void kill() noexcept;

    struct Impl;

private:
    explicit ChildProcess(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};

} // namespace platform
