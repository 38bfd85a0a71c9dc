/*
 * Finds plug-ins by walking folders and judging each entry by the ending of its name. The folders
 * come from an environment variable and the platform's standard list, or from the caller.
 * collect() walks a folder for one format at a time, asks classify() about each entry and adds the
 * matches to a list that the walks share. They also share the `seen` set, which drops a plug-in
 * met again by another path. The list is sorted once the walks are over.
 */
#include "tools/common/PluginFolders.h"

#include "platform/Environment.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/StandardPluginFolders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Empty parts are dropped, so an empty list gives no folder: with ':' as the separator, "/a::/b:"
// gives "/a" and "/b". After a trailing separator `begin` equals the size, and that last round
// adds nothing.
std::vector<std::string> splitList(const std::string& list)
{
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin <= list.size()) {
        std::size_t end = list.find(platform::pathListSeparator(), begin);
        if (end == std::string::npos)
            end = list.size();
        if (end > begin)
            parts.push_back(list.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

/// The listed folders first, then the standard ones below the named roots.
std::vector<std::string> folders(const char* listVariable, const std::vector<std::string>& standard)
{
    std::vector<std::string> result = splitList(platform::environmentVariable(listVariable));
    result.insert(result.end(), standard.begin(), standard.end());
    return result;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

/// Walks `folder` and its sub-folders (not through links) for plug-ins of
/// `format`. A folder that cannot be read is named on the error stream and
/// the walk goes on with the others.
void collect(const std::string& folder, const std::string& format, std::set<std::string>& seen,
    std::vector<PluginFolders::Candidate>& found, bool top = true)
{
    std::vector<platform::FolderEntry> entries;
    std::string reason;
    // A missing folder is passed over silently only at the top of a walk; a sub-folder its parent
    // has just listed is reported even when it has vanished since.
    if (!platform::listFolder(folder, entries, reason)) {
        // A standard folder that is not there is no problem.
        if (!top || platform::pathKind(folder) != platform::PathKind::missing)
            std::cerr << "cannot read the plug-in folder " << folder << ": " << reason << " — skipped" << std::endl;
        return;
    }
    // Fixes the order of the walk, so which of two paths to the same plug-in is kept does not
    // depend on the order of the listing.
    std::sort(entries.begin(), entries.end(),
        [](const platform::FolderEntry& a, const platform::FolderEntry& b) { return a.name < b.name; });
    // Follows the style of the given folder, so a path with backslashes goes on with them.
    const char separator = folder.find('\\') != std::string::npos ? '\\' : '/';
    const std::string prefix
        = folder.empty() || folder.back() == '/' || folder.back() == '\\' ? folder : folder + separator;
    for (const auto& entry : entries) {
        std::string path = prefix + entry.name;
        auto candidate = PluginFolders::classify(path);
        // A VST3 may be a folder or a single file, a VST2 library only a file.
        if (candidate && candidate->format == format && (format == "vst3" || entry.kind == platform::PathKind::file)) {
            std::error_code error;
            // The key has its links resolved, so a plug-in and a link to it count once. When that
            // fails the key is empty and the path itself stands in.
            std::string key = fs::weakly_canonical(fs::path(std::u8string(path.begin(), path.end())), error).string();
            if (seen.insert(key.empty() ? path : key).second)
                found.push_back(*candidate);
            continue; // a bundle is one plug-in
        }
        // Following links could lead the walk back into a folder above and never end.
        if (entry.kind == platform::PathKind::folder && !entry.link)
            collect(path, format, seen, found, false);
    }
}

} // namespace

std::vector<std::string> PluginFolders::vst3Folders() { return folders("VST3_PATH", platform::standardVst3Folders()); }

std::vector<std::string> PluginFolders::vst2Folders() { return folders("VST_PATH", platform::standardVst2Folders()); }

namespace {

void sortCandidates(std::vector<PluginFolders::Candidate>& found)
{
    // Formats sort in descending order, which puts "vst3" before "vst2"; paths ascend within each.
    std::stable_sort(found.begin(), found.end(),
        [](const auto& a, const auto& b) { return a.format != b.format ? a.format > b.format : a.path < b.path; });
}

} // namespace

std::vector<PluginFolders::Candidate> PluginFolders::candidates()
{
    std::set<std::string> seen;
    std::vector<Candidate> found;
    for (const auto& folder : vst3Folders())
        collect(folder, "vst3", seen, found);
    for (const auto& folder : vst2Folders())
        collect(folder, "vst2", seen, found);
    sortCandidates(found);
    return found;
}

std::vector<PluginFolders::Candidate> PluginFolders::candidatesIn(const std::string& folder)
{
    std::set<std::string> seen;
    std::vector<Candidate> found;
    collect(folder, "vst3", seen, found);
    collect(folder, "vst2", seen, found);
    sortCandidates(found);
    return found;
}

std::optional<PluginFolders::Candidate> PluginFolders::classify(const std::string& path)
{
    std::string trimmed = path;
    // A bundle is a folder and may be given as "Foo.vst3/", which must still match the suffix. The
    // size check keeps a lone "/" whole.
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\'))
        trimmed.pop_back();
    if (endsWith(trimmed, ".vst3"))
        return Candidate { trimmed, "vst3" };
    if (endsWith(trimmed, std::string(platform::libraryFileSuffix())))
        return Candidate { trimmed, "vst2" };
    return std::nullopt;
}
