/*
 * Keeps the state text in one file, whose name is picked at the first write and used again by
 * later ones, and deletes it with the object.
 */
#include "tools/synthrender/RelaunchState.h"

#include "platform/ProcessWatch.h"
#include "tools/common/WholeFileWriter.h"

RelaunchState::~RelaunchState() { file.deleteFile(); }

bool RelaunchState::write(const std::string& state, std::string& error)
{
    if (file == juce::File())
        file = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getNonexistentChildFile(
                       "synthrender-" + juce::String(platform::currentProcessId()) + "-state", ".preset", false);
    return WholeFileWriter::writeAll(path(), state, error);
}
