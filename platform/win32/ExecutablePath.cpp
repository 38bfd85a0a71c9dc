/*
 * Finds the full path of the running program as UTF-8, empty on failure, and adds ".exe" to
 * program names.
 */
#include "platform/ExecutablePath.h"

#include "platform/win32/WideText.h"

#include <vector>

namespace platform {

std::string executablePath()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        // A truncated result reports the full buffer size, so only a smaller length is complete;
        // the buffer grows from 260 to 520 and so on.
        if (length < buffer.size())
            return win32::narrow(std::wstring(buffer.data(), length));
        buffer.resize(buffer.size() * 2); // truncated: try again with more room
    }
}

std::string programFileName(std::string_view baseName) { return std::string(baseName) + ".exe"; }

} // namespace platform
