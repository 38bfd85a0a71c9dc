#include "platform/DisplayLoss.h"

namespace platform {

// Windows keeps no connection to a window server that could go away.
void onDisplayLoss(DisplayLossHandler) noexcept { }

} // namespace platform
