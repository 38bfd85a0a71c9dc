/*
 * Turns a bare plug-in name into a path by going through the sorted candidates of PluginFolders
 * and taking the first whose format and file name fit. Anything that is already a path, and a name
 * nothing fits, comes back unchanged.
 */
#include "tools/common/PluginByName.h"

#include "tools/common/PluginFolders.h"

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
    std::filesystem::path file(path);
    const std::string stem = lower(file.stem().string());
    const std::string wanted = lower(name);
    if (format == "vst3")
        return stem == wanted;
    return stem == wanted || stem == wanted + "-vst" || stem == wanted + "_vst";
}

} // namespace

std::string PluginByName::resolve(const std::string& given, const std::string& format)
{
    std::error_code error;
    // The error code keeps exists() from throwing; the folders are scanned only when all three
    // tests fail.
    if (given.empty() || given.find_first_of("/\\") != std::string::npos || std::filesystem::exists(given, error))
        return given;
    for (const auto& candidate : PluginFolders::candidates()) {
        if (candidate.format == format && matches(candidate.path, given, format))
            return candidate.path;
    }
    return given;
}
