/*
 * Renames a file over another; POSIX replaces an existing target atomically.
 */
#include "platform/FileRename.h"

#include <cstdio>

namespace platform {

bool replaceFile(const std::string& from, const std::string& to) noexcept
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace platform
