#pragma once

#include <string>

namespace platform {

/// The value of the environment variable `name` as UTF-8 text (read in UTF-16
/// on Windows, so a folder named outside the ANSI code page comes through
/// whole); empty when it is not set.
std::string environmentVariable(const char* name);

} // namespace platform
