#pragma once

#include <cstdint>

namespace platform {

/// Called for an unhandled fault with its Windows exception code
/// (0xc0000005 access violation, 0xc000001d illegal instruction,
/// 0xc0000094 integer divide by zero, ...) and the faulting address.
/// Runs on the faulting thread; it must only format and write.
using CrashReporter = void (*)(std::uint32_t code, const void* address);

/// Installs a process-wide filter for faults nobody handles. After the
/// reporter returns, the system's default handling ends the process. The
/// calling thread gets a FaultStack for the rest of the run, so that its
/// stack overflows are reported too; every other thread that runs plug-in
/// code holds one of its own.
void installCrashFilter(CrashReporter reporter) noexcept;

} // namespace platform
