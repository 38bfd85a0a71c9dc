#include "platform/ProcessWatch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <signal.h>
#include <unistd.h>

namespace platform {

std::uint32_t currentProcessId() noexcept { return static_cast<std::uint32_t>(getpid()); }

namespace {

// The state letter of /proc/<pid>/stat: after the command name in parentheses.
char processState(std::uint32_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
    FILE* file = std::fopen(path, "r");
    if (file == nullptr)
        return 0;
    char text[512] = {};
    std::size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = 0;
    const char* close = std::strrchr(text, ')');
    return (close != nullptr && close[1] == ' ') ? close[2] : 0;
}

} // namespace

bool processAlive(std::uint32_t pid) noexcept
{
    if (pid == 0 || pid > 0x7fffffffu)
        return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    char state = processState(pid);
    return state != 'Z' && state != 'X';
}

} // namespace platform
