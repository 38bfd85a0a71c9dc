/*
 * Builds the usual VST3 and VST2 folder paths from Windows environment variables and fixed
 * subfolders, without checking that the folders exist.
 */
#include "platform/StandardPluginFolders.h"

#include "platform/Environment.h"

namespace platform {

std::vector<std::string> standardVst3Folders() { return { environmentVariable("COMMONPROGRAMFILES") + "\\VST3" }; }

std::vector<std::string> standardVst2Folders()
{
    std::string programs = environmentVariable("PROGRAMFILES");
    return { programs + "\\VSTPlugins", programs + "\\Steinberg\\VstPlugins" };
}

} // namespace platform
