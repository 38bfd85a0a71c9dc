/*
 * Holds the path conventions used here: list separator, library suffix and last path component.
 */
#include "platform/FileNames.h"

namespace platform {

char pathListSeparator() noexcept { return ':'; }

std::string_view libraryFileSuffix() noexcept { return ".so"; }

std::string fileNamePart(const std::string& path)
{
    // A trailing slash yields an empty name.
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace platform
