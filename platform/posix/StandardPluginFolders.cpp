#include "platform/StandardPluginFolders.h"

#include <cstdlib>

namespace platform {

namespace {

std::string home()
{
    const char* value = std::getenv("HOME");
    return value != nullptr ? value : "";
}

} // namespace

std::vector<std::string> standardVst3Folders() { return { home() + "/.vst3", "/usr/lib/vst3", "/usr/local/lib/vst3" }; }

// Linux VST2 builds are also installed under "lxvst" (Debian's dragonfly-reverb does).
std::vector<std::string> standardVst2Folders()
{
    return { home() + "/.vst", "/usr/lib/vst", "/usr/local/lib/vst", home() + "/.lxvst", "/usr/lib/lxvst",
        "/usr/local/lib/lxvst" };
}

} // namespace platform
