#include "platform/Console.h"

namespace platform {

void useUtf8Console() noexcept { }

} // namespace platform
