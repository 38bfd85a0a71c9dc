/*
 * Copies a process environment variable out as a narrow string, with an empty one for an unset or
 * empty variable.
 */
#include "platform/Environment.h"

#include "platform/win32/WideText.h"

namespace platform {

std::string environmentVariable(const char* name)
{
    auto wideName = win32::widen(name);
    if (!wideName)
        return {};
    DWORD needed = GetEnvironmentVariableW(wideName->c_str(), nullptr, 0);
    if (needed == 0)
        return {};
    std::wstring value(needed, L'\0');
    DWORD length = GetEnvironmentVariableW(wideName->c_str(), value.data(), needed);
    // For "abc" needed is 4, with the null, and length 3; needed or more means the value grew
    // between the calls.
    if (length == 0 || length >= needed)
        return {};
    value.resize(length);
    return win32::narrow(value);
}

} // namespace platform
