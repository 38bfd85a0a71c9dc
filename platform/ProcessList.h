#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

/// One running process as a process snapshot lists it.
struct ProcessEntry {
    std::uint32_t pid = 0;
    std::uint32_t parentPid = 0; ///< 0 when the system names none
    std::string imageName; ///< file name of the executable, UTF-8, no folder
};

/// Every running process, in the system's listing order (Windows: the
/// snapshot's order; POSIX: ascending id). None when no snapshot can be taken.
std::optional<std::vector<ProcessEntry>> processSnapshot();

} // namespace platform
