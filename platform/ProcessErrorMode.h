#pragma once

// Header only, so that a test plug-in, which links nothing of ours, can ask too.

#include <optional>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace platform {

/// The error mode of this process (the flags that SetErrorMode sets) where
/// the system has one; none elsewhere.
inline std::optional<unsigned> processErrorMode() noexcept
{
#if defined(_WIN32)
    return static_cast<unsigned>(GetErrorMode());
#else
    return std::nullopt;
#endif
}

} // namespace platform
