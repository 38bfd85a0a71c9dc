/*
 * Resolves against the current folder; an absolute path stands as given.
 */
#include "tools/common/UserPath.h"

juce::File UserPath::resolve(const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
}
