#pragma once

namespace platform {

/// Makes the console streams take UTF-8 text as written (a no-op where they do).
void useUtf8Console() noexcept;

} // namespace platform
