#pragma once

namespace platform {

/// Keeps the system from showing dialog boxes for critical errors and files
/// that cannot be opened (a no-op where there are no such dialogs).
void suppressErrorDialogs() noexcept;

} // namespace platform
