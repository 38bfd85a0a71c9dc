/*
 * Looks for the synthcell program in three folders placed relative to the running executable and
 * returns the first match, or an empty string when there is none or the executable's own path is
 * unknown.
 */
#include "tools/synthrender/SynthcellLocator.h"

#include "platform/ExecutablePath.h"

#include <juce_core/juce_core.h>

std::string SynthcellLocator::find()
{
    const std::string self = platform::executablePath();
    if (self.empty())
        return {};
    const juce::File folder = juce::File(juce::String::fromUTF8(self.c_str())).getParentDirectory();
    const juce::String program = juce::String::fromUTF8(platform::programFileName("synthcell").c_str());
    // The order decides. A tool in build/tools/synthrender finds build/synthcell through the
    // second entry, one in build/synthrender through the third.
    const juce::File candidates[] = {
        folder.getChildFile(program),
        folder.getParentDirectory().getSiblingFile("synthcell").getChildFile(program),
        folder.getSiblingFile("synthcell").getChildFile(program),
    };
    for (const juce::File& candidate : candidates)
        if (candidate.existsAsFile())
            return candidate.getFullPathName().toStdString();
    return {};
}
