#pragma once

namespace platform {

/// Whether the processor has a spin-wait hint (x86's pause instruction).
#if defined(__x86_64__) || defined(__i386__)
inline constexpr bool kHasCpuPause = true;
#else
inline constexpr bool kHasCpuPause = false;
#endif

/// One step of a busy wait: tells the processor that this thread spins, so
/// that it saves power and lets a sibling hyper-thread run. Nothing where the
/// processor has no such hint (kHasCpuPause).
inline void cpuPause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace platform
