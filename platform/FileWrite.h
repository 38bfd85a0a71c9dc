#pragma once

#include <string>

namespace platform {

/// Writes `bytes` to the file `path` (UTF-8) as a whole: into a temporary
/// file beside it (`path` + ".tmp", replacing one an earlier write left), as
/// an OutputFile with every write, the flush and the close checked, then
/// renamed over `path`. On failure the temporary file is removed, a file that
/// `path` already named is left as it was, and `reason` says what failed.
bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& reason) noexcept;

} // namespace platform
