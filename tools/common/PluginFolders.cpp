#include "tools/common/PluginFolders.h"

#include "platform/FileNames.h"
#include "platform/StandardPluginFolders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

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
    std::vector<std::string> result = splitList(environment(listVariable));
    result.insert(result.end(), standard.begin(), standard.end());
    return result;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void collect(const std::string& folder, const std::string& format, std::set<std::string>& seen,
    std::vector<PluginFolders::Candidate>& found)
{
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::string path = it->path().string();
        auto candidate = PluginFolders::classify(path);
        if (!candidate || candidate->format != format)
            continue;
        if (format == "vst3")
            it.disable_recursion_pending(); // a bundle is one plug-in
        else if (!it->is_regular_file(error))
            continue;
        std::string key = fs::weakly_canonical(path, error).string();
        if (seen.insert(key.empty() ? path : key).second)
            found.push_back(*candidate);
    }
}

} // namespace

std::vector<std::string> PluginFolders::vst3Folders() { return folders("VST3_PATH", platform::standardVst3Folders()); }

std::vector<std::string> PluginFolders::vst2Folders() { return folders("VST_PATH", platform::standardVst2Folders()); }

namespace {

void sortCandidates(std::vector<PluginFolders::Candidate>& found)
{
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
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\'))
        trimmed.pop_back();
    if (endsWith(trimmed, ".vst3"))
        return Candidate { trimmed, "vst3" };
    if (endsWith(trimmed, std::string(platform::libraryFileSuffix())))
        return Candidate { trimmed, "vst2" };
    return std::nullopt;
}
