#include "tools/common/PluginByName.h"

#include "tools/common/PluginFolders.h"

#include "platform/FileSystem.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

/// The names a plug-in called `name` may have on disk, lower-cased.
bool matches(const std::string& path, const std::string& name, const std::string& format)
{
    const std::string stem = lower(platform::pathText(platform::filePath(path).stem()));
    const std::string wanted = lower(name);
    if (format == "vst3")
        return stem == wanted;
    return stem == wanted || stem == wanted + "-vst" || stem == wanted + "_vst";
}

} // namespace

std::string PluginByName::absolute(const std::string& path)
{
    if (path.empty())
        return path;
    return juce::File::getCurrentWorkingDirectory()
        .getChildFile(juce::String::fromUTF8(path.c_str()))
        .getFullPathName()
        .toStdString();
}

std::string PluginByName::resolve(const std::string& given, const std::string& format)
{
    if (given.empty())
        return given;
    // A library named relative to the current folder would otherwise go to
    // the system's library search when it is loaded.
    if (given.find_first_of("/\\") != std::string::npos || platform::pathKind(given) != platform::PathKind::missing)
        return absolute(given);
    for (const auto& candidate : PluginFolders::candidates()) {
        if (candidate.format == format && matches(candidate.path, given, format))
            return candidate.path;
    }
    return given;
}
