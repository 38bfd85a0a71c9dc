#include "platform/StandardPluginFolders.h"

#include <cstdlib>

namespace platform {

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

} // namespace

std::vector<std::string> standardVst3Folders() { return { environment("COMMONPROGRAMFILES") + "\\VST3" }; }

std::vector<std::string> standardVst2Folders()
{
    std::string programs = environment("PROGRAMFILES");
    return { programs + "\\VSTPlugins", programs + "\\Steinberg\\VstPlugins" };
}

} // namespace platform
