#pragma once

namespace platform {

enum class StandardStream { output, error };

/// True when the stream is attached to an interactive terminal (not a file or pipe).
bool isTerminal(StandardStream stream) noexcept;

} // namespace platform
