#include "platform/ExecutablePath.h"

#include <vector>
#include <windows.h>

namespace platform {

namespace {

std::string toUtf8(const wchar_t* text, int length)
{
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), bytes, nullptr, nullptr);
    return result;
}

} // namespace

std::string executablePath()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size())
            return toUtf8(buffer.data(), static_cast<int>(length));
        buffer.resize(buffer.size() * 2); // truncated: try again with more room
    }
}

std::string programFileName(std::string_view baseName) { return std::string(baseName) + ".exe"; }

} // namespace platform
