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

std::vector<std::string> standardVst2Folders() { return { home() + "/.vst", "/usr/lib/vst", "/usr/local/lib/vst" }; }

} // namespace platform
