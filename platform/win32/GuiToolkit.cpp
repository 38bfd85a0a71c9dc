#include "platform/GuiToolkit.h"

namespace platform {

// Win32 windows need no process-wide preparation before a GUI thread starts.
void prepareGuiToolkit() noexcept { }

} // namespace platform
