/*
 * Finds the running executable through /proc; program names get no suffix here.
 */
#include "platform/ExecutablePath.h"

#include <unistd.h>
#include <vector>

namespace platform {

std::string executablePath()
{
    std::vector<char> buffer(1024);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return {};
        // readlink cuts silently, so a completely filled buffer may hold a partial path: 1024
        // bytes read means another try with 2048.
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

std::string programFileName(std::string_view baseName) { return std::string(baseName); }

} // namespace platform
