/*
 * Derives the places to look from the running executable's own path, not from the working
 * directory, and returns an empty string when that path is unknown.
 */
#include "tools/common/HelperLocator.h"

#include "platform/ExecutablePath.h"

#include <juce_core/juce_core.h>

std::string HelperLocator::find(const std::string& program)
{
    const std::string self = platform::executablePath();
    if (self.empty())
        return {};
    const juce::File folder = juce::File(juce::String::fromUTF8(self.c_str())).getParentDirectory();
    const juce::String folderName = juce::String::fromUTF8(program.c_str());
    const juce::String fileName = juce::String::fromUTF8(platform::programFileName(program).c_str());
    // The order decides when several copies exist. For a tool in build/tools/render/, the folders
    // tried for rackrunner are build/tools/render/, build/rackrunner/ and build/tools/rackrunner/.
    const juce::File candidates[] = {
        folder.getChildFile(fileName),
        folder.getParentDirectory().getSiblingFile(folderName).getChildFile(fileName),
        folder.getSiblingFile(folderName).getChildFile(fileName),
    };
    for (const juce::File& candidate : candidates)
        if (candidate.existsAsFile())
            return candidate.getFullPathName().toStdString();
    return {};
}
