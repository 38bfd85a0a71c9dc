/*
 * Holds the Windows side of path lists, library names and path splitting.
 */
#include "platform/FileNames.h"

namespace platform {

char pathListSeparator() noexcept { return ';'; }

std::string_view libraryFileSuffix() noexcept { return ".dll"; }

std::string fileNamePart(const std::string& path)
{
    std::size_t slash = path.find_last_of("\\/");
    // A path ending in a separator gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace platform
