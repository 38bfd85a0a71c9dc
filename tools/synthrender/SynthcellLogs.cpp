/*
 * Chooses the two log files, and deletes them on destruction when their names were made up here
 * rather than given.
 */
#include "tools/synthrender/SynthcellLogs.h"

#include "platform/ProcessWatch.h"
#include "tools/common/UserPath.h"

SynthcellLogs::SynthcellLogs(const std::string& path)
{
    if (!path.empty()) {
        outFile = UserPath::resolve(path);
        // For take.log this is take.log.err in the same folder.
        errFile = outFile.getSiblingFile(outFile.getFileName() + ".err");
        return;
    }
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory);
    // The process id keeps the names of simultaneous runs apart.
    const juce::String stem = "synthrender-" + juce::String(platform::currentProcessId());
    outFile = folder.getNonexistentChildFile(stem + "-out", ".log", false);
    errFile = folder.getNonexistentChildFile(stem + "-err", ".log", false);
    temporary = true;
}

SynthcellLogs::~SynthcellLogs()
{
    if (temporary) {
        outFile.deleteFile();
        errFile.deleteFile();
    }
}
