#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tidewell {

/// What a client knows of its helper program, for reports: which process it
/// is, whether and how it ended, and the end of its log.
struct ChildInfo {
    std::uint32_t pid = 0; ///< 0 before a start
    bool started = false;
    bool running = false;
    std::optional<int> exitCode; ///< once it has ended; 128 + n for signal n
    std::string exitText; ///< "rackrunner exited with code 3", "... ended by signal 11"; empty while it runs
    std::string logTail; ///< the last lines of its log file; empty without one
};

} // namespace tidewell
