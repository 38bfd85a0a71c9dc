#include "platform/ErrorMode.h"

namespace platform {

void suppressErrorDialogs() noexcept { }

} // namespace platform
