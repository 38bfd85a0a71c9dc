#pragma once

#include <string>
#include <string_view>

namespace platform {

/// What separates the folders of a list such as PATH: ':' (';' on Windows).
char pathListSeparator() noexcept;

/// The file name ending of a loadable library: ".so" (".dll" on Windows).
std::string_view libraryFileSuffix() noexcept;

/// The part of `path` after its last folder separator ('/', or '/' and '\\'
/// on Windows); the whole path when it has none.
std::string fileNamePart(const std::string& path);

} // namespace platform
