/*
 * Reads the whole log into memory and prints its end to stderr; a missing or blank log prints
 * nothing.
 */
#include "tools/common/LogTail.h"

#include <algorithm>
#include <cstdio>

bool LogTail::show(
    const std::string& tool, const std::string& program, const juce::File& log, bool temporary, int count)
{
    juce::StringArray lines;
    lines.addLines(log.loadFileAsString());
    // Removed before counting, so blank lines don't use up `count`.
    lines.removeEmptyStrings();
    if (lines.isEmpty())
        return false;
    const std::string where = temporary ? "--log FILE keeps the whole log" : log.getFullPathName().toStdString();
    std::fprintf(stderr, "%s: last lines of %s's log (%s):\n", tool.c_str(), program.c_str(), where.c_str());
    // With 50 lines and a count of 20 this starts at index 30; a shorter log starts at 0.
    for (int i = std::max(0, lines.size() - count); i < lines.size(); ++i)
        std::fprintf(stderr, "  %s\n", lines[i].toRawUTF8());
    return true;
}
