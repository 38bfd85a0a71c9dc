#pragma once

#include <cstdint>
#include <optional>
#include <string>

/// The three values the bridge takes from its command line.
struct CommandLine {
    std::string jobPath;
    std::string shmName;
    std::uint32_t parentPid = 0;

    static constexpr const char* kUsage = "usage: rackrunner --juce-fx <job.json> --shm <name> [--parent <pid>]";

    /// Scans argv (argv[0] is the program name). None when the job path or
    /// the mapping name is missing or empty.
    static std::optional<CommandLine> parse(int argc, const char* const* argv);
};
