/*
 * Picks the paths of one render's job and log files when constructed, and deletes the temporary
 * ones when destroyed.
 */
#include "tools/fxrender/RunFiles.h"

#include "platform/ProcessWatch.h"
#include "tidewell/FxEditorControl.h"
#include "tools/common/UserPath.h"

RunFiles::RunFiles(const std::string& logPath)
    : keepLog(!logPath.empty())
{
    const juce::File temp = juce::File::getSpecialLocation(juce::File::tempDirectory);
    const juce::String stem = "fxrender-" + juce::String(platform::currentProcessId());
    // The process id keeps renders that run side by side apart; this only chooses a free name and
    // creates no file.
    jobFile = temp.getNonexistentChildFile(stem + "-job", ".json", false);
    logFile = keepLog ? UserPath::resolve(logPath) : temp.getNonexistentChildFile(stem + "-log", ".txt", false);
}

RunFiles::~RunFiles()
{
    jobFile.deleteFile();
    // What --save-state made rackrunner write beside the job.
    juce::File(tidewell::FxEditorControl::captureFilePathFor(jobFile.getFullPathName().toStdString())).deleteFile();
    if (!keepLog)
        logFile.deleteFile();
}
