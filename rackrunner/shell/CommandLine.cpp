/*
 * Picks the job path, mapping name and parent process id out of argv, skipping unknown words and
 * keeping the last value of a repeated option.
 */
#include "rackrunner/shell/CommandLine.h"

#include <cstdlib>
#include <cstring>

std::optional<CommandLine> CommandLine::parse(int argc, const char* const* argv)
{
    CommandLine result;
    bool jobSeen = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        bool isOption = std::strcmp(word, "--juce-fx") == 0 || std::strcmp(word, "--shm") == 0
            || std::strcmp(word, "--parent") == 0;
        if (!isOption || i + 1 >= argc)
            continue;
        // The next word is taken as the value whatever it looks like: "--shm --parent 5" names the
        // mapping "--parent" and skips the 5.
        const char* value = argv[++i];
        if (std::strcmp(word, "--juce-fx") == 0) {
            result.jobPath = value;
            jobSeen = true;
        } else if (std::strcmp(word, "--shm") == 0) {
            result.shmName = value;
        } else {
            // strtoul gives ULONG_MAX beyond range; a process id is 32 bits.
            unsigned long pid = std::strtoul(value, nullptr, 10);
            result.parentPid = pid > 0xffffffffUL ? 0xffffffffu : static_cast<std::uint32_t>(pid);
        }
    }
    if (!jobSeen || result.jobPath.empty() || result.shmName.empty())
        return std::nullopt;
    return result;
}
