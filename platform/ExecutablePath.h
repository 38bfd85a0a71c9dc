#pragma once

#include <string>
#include <string_view>

namespace platform {

/// Full path of the running program's executable as UTF-8; empty if unknown.
std::string executablePath();

/// The file name a program called `baseName` has on this system
/// ("rackrunner" here, "rackrunner.exe" where programs carry a suffix).
std::string programFileName(std::string_view baseName);

} // namespace platform
