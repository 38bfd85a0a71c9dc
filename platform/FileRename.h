#pragma once

#include <string>

namespace platform {

/// Renames the file `from` to `to` (UTF-8 paths on one volume), replacing a
/// file that `to` already names, so a reader sees the old file or the new one,
/// never none. False when the system refuses; `from` is then left in place.
bool replaceFile(const std::string& from, const std::string& to) noexcept;

} // namespace platform
