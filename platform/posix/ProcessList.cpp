#include "platform/ProcessList.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

bool isProcessFolder(const char* name) { return *name != 0 && std::strspn(name, "0123456789") == std::strlen(name); }

// The whole (short) text of a /proc file; empty when it cannot be read. Plain
// read(): a process that ends while it is read makes read() fail with ESRCH,
// which a stream would turn into an exception.
std::string readProcFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    char buffer[1024];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

// The parent id and the (at most 15 characters) command name from /proc/<pid>/stat.
bool readStat(std::uint32_t pid, std::uint32_t& parentPid, std::string& command)
{
    std::string text = readProcFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t open = text.find('(');
    std::size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open || close + 4 >= text.size())
        return false;
    command = text.substr(open + 1, close - open - 1);
    // After ") " come the state letter and the parent id.
    parentPid = static_cast<std::uint32_t>(std::strtoul(text.c_str() + close + 4, nullptr, 10));
    return true;
}

// The executable's file name, as Windows lists a process image. The kernel's
// command name is cut at 15 characters, so the link to the executable wins
// whenever it can be read.
std::string imageNameOf(std::uint32_t pid, const std::string& command)
{
    char target[4096];
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return command;
    std::string path(target, static_cast<std::size_t>(length));
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::optional<std::vector<ProcessEntry>> processSnapshot()
{
    DIR* folder = opendir("/proc");
    if (folder == nullptr)
        return std::nullopt;
    std::vector<ProcessEntry> processes;
    while (dirent* entry = readdir(folder)) {
        if (!isProcessFolder(entry->d_name))
            continue;
        ProcessEntry process;
        process.pid = static_cast<std::uint32_t>(std::strtoul(entry->d_name, nullptr, 10));
        std::string command;
        if (!readStat(process.pid, process.parentPid, command))
            continue; // ended while we listed
        process.imageName = imageNameOf(process.pid, command);
        processes.push_back(std::move(process));
    }
    closedir(folder);
    std::sort(processes.begin(), processes.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return processes;
}

} // namespace platform
