#pragma once

#include <cstdint>
#include <optional>

namespace platform {

/// CPU time (user and kernel) that the process `pid` has used so far, in
/// seconds; none when it cannot be read. Meant for measurements, not for
/// real-time paths.
std::optional<double> processCpuSeconds(std::uint32_t pid) noexcept;

} // namespace platform
