#include "platform/ErrorMode.h"

#include <csignal>

namespace platform {

// There are no error dialogs here. The nearest thing that ends a process
// without need is SIGPIPE: a write to a closed pipe or socket reports an
// error instead, as it does on Windows.
void suppressErrorDialogs() noexcept { std::signal(SIGPIPE, SIG_IGN); }

} // namespace platform
