#pragma once

#include <cstdint>

namespace platform {

/// Id of the calling process.
std::uint32_t currentProcessId() noexcept;

/// True while the process `pid` exists and has not ended. A process that has
/// exited but was not yet reaped counts as gone. Cheap enough to call per pass.
bool processAlive(std::uint32_t pid) noexcept;

} // namespace platform
