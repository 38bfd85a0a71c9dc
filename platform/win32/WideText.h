#pragma once

// UTF-8 <-> UTF-16 conversions shared by the Win32 sources of this folder.

#include "platform/win32/WindowsApi.h"

#include <climits>
#include <optional>
#include <string>

namespace platform::win32 {

/// The UTF-16 form of a UTF-8 text (invalid sequences become U+FFFD). None
/// when the system refuses the conversion.
inline std::optional<std::wstring> widen(const std::string& utf8)
{
    if (utf8.empty())
        return std::wstring();
    if (utf8.size() > static_cast<std::size_t>(INT_MAX))
        return std::nullopt;
    int length = static_cast<int>(utf8.size());
    int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (needed <= 0)
        return std::nullopt;
    std::wstring result(static_cast<std::size_t>(needed), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, result.data(), needed) != needed)
        return std::nullopt;
    return result;
}

/// The UTF-16 form of a UTF-8 path in the form that a file or library call
/// takes at any length: from MAX_PATH - 12 characters on (the limit of a
/// folder's name), the full path with the "\\?\" prefix, which also turns
/// forward slashes into backslashes. None when the text cannot be converted.
inline std::optional<std::wstring> widePath(const std::string& utf8)
{
    auto wide = widen(utf8);
    if (!wide || wide->size() < MAX_PATH - 12 || wide->rfind(L"\\\\?\\", 0) == 0)
        return wide;
    DWORD needed = GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return wide;
    std::wstring full(needed, L'\0');
    DWORD length = GetFullPathNameW(wide->c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return wide;
    full.resize(length);
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

/// The UTF-8 form of a UTF-16 text; empty when it cannot be converted.
inline std::string narrow(const std::wstring& utf16)
{
    if (utf16.empty() || utf16.size() > static_cast<std::size_t>(INT_MAX))
        return {};
    int length = static_cast<int>(utf16.size());
    int needed = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return {};
    std::string result(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, result.data(), needed, nullptr, nullptr);
    return result;
}

/// "error <number>: <system text>" for a Win32 error code.
inline std::string errorText(DWORD code)
{
    wchar_t* buffer = nullptr;
    DWORD length
        = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring message = length > 0 ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr)
        LocalFree(buffer);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    std::string text = "error " + std::to_string(code);
    return message.empty() ? text : text + ": " + narrow(message);
}

} // namespace platform::win32
