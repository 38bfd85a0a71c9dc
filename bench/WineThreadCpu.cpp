/*
 * Searches the Linux process listing, seen through Wine's Z: drive, for the processes behind Wine
 * ones. Both finders pass a test to processesWhere() and accept a single match only, since several
 * would leave open which one is meant. The id they return can then go to threadsOf(), which has
 * ThreadCpu read that process's threads.
 */
#include "bench/WineThreadCpu.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace {

const std::filesystem::path kProc = "Z:\\proc";

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened reads as empty, so a process that has just ended matches no
    // needle with text in it.
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

/// Ids of the processes for which `matches` holds; the listing changes as
/// processes come and go, so an entry that vanishes is skipped.
template <typename Matches> std::vector<int> processesWhere(Matches matches)
{
    std::vector<int> found;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(kProc, error), end; !error && entry != end; entry.increment(error)) {
        std::string pid = entry->path().filename().string();
        if (ThreadCpu::isId(pid) && matches(entry->path()))
            found.push_back(std::stoi(pid));
    }
    return found;
}

} // namespace

int WineThreadCpu::findByCommandLine(const std::vector<std::string>& needles)
{
    auto found = processesWhere([&](const std::filesystem::path& dir) {
        std::string args = fileText(dir / "cmdline");
        return std::all_of(
            needles.begin(), needles.end(), [&](const std::string& n) { return args.find(n) != std::string::npos; });
    });
    return found.size() == 1 ? found.front() : 0;
}

int WineThreadCpu::findServer()
{
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr || *prefix == '\0')
        return 0;
    // The environment is a list of NUL-terminated entries.
    std::string entry = std::string(1, '\0') + "WINEPREFIX=" + prefix + std::string(1, '\0');
    auto found = processesWhere([&](const std::filesystem::path& dir) {
        // environ has no NUL before its first entry, so one is put there to let that entry match
        // too. The NULs on both sides of the wanted entry keep prefix /a from matching /ab.
        return fileText(dir / "cmdline").find("wineserver") != std::string::npos
            && ('\0' + fileText(dir / "environ")).find(entry) != std::string::npos;
    });
    return found.size() == 1 ? found.front() : 0;
}

std::vector<WineThreadCpu::Thread> WineThreadCpu::threadsOf(int pid) { return ThreadCpu::threadsOf(pid, kProc); }
