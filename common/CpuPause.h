#pragma once

/// One step of a busy wait: tells the processor that this thread spins, so
/// that it saves power and lets a sibling hyper-thread run. Nothing elsewhere.
inline void cpuPause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
