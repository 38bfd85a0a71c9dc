#include "platform/GuiRenderer.h"

namespace platform {

// The toolkit paints its X11 windows in software.
bool guiNeedsSoftwareRenderer() { return false; }

} // namespace platform
