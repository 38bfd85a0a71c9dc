/*
 * Adds up the user and system time a process has used, read from /proc, or gives nullopt when that
 * cannot be read. Parsing starts at the last ')' because the command name may itself contain
 * brackets and spaces.
 */
#include "platform/ProcessCpu.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace platform {

std::optional<double> processCpuSeconds(std::uint32_t pid) noexcept
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
    FILE* file = std::fopen(path, "r");
    if (file == nullptr)
        return std::nullopt;
    char text[1024] = {};
    std::size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = 0;
    // Fields after the command name: state is field 3, utime 14 and stime 15.
    const char* rest = std::strrchr(text, ')');
    if (rest == nullptr)
        return std::nullopt;
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
        return std::nullopt;
    // Both times are in clock ticks: at 100 per second, 250 user and 50 system give 3.0 seconds.
    long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? static_cast<double>(user + system) / static_cast<double>(ticks) : 0.0;
}

} // namespace platform
