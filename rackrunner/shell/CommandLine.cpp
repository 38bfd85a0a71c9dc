/*
 * Reads the bridge's options in one pass over argv and checks only afterwards that the required
 * ones came.
 */
#include "rackrunner/shell/CommandLine.h"

#include "rackrunner/exchange/FxProtocol.h"

#include <cstdlib>
#include <string_view>

std::optional<CommandLine> CommandLine::parse(int argc, const char* const* argv)
{
    using namespace fxprotocol;
    CommandLine result;
    bool jobSeen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        bool isOption = word == kJobOption || word == kShmOption || word == kParentOption;
        // Unknown words, and an option that ends argv without a value, are skipped, not refused.
        if (!isOption || i + 1 >= argc)
            continue;
        const char* value = argv[++i];
        if (word == kJobOption) {
            result.jobPath = value;
            jobSeen = true;
        } else if (word == kShmOption) {
            result.shmName = value;
        } else {
            // strtoul gives ULONG_MAX beyond range; a process id is 32 bits.
            unsigned long pid = std::strtoul(value, nullptr, 10);
            // 5000000000 becomes 4294967295; text without a leading number becomes 0, the same as
            // leaving the option out.
            result.parentPid = pid > 0xffffffffUL ? 0xffffffffu : static_cast<std::uint32_t>(pid);
        }
    }
    if (!jobSeen || result.jobPath.empty() || result.shmName.empty())
        return std::nullopt;
    return result;
}
