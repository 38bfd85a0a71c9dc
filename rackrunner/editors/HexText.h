#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

/// A number in lower-case hexadecimal without leading zeros, as the editor
/// window log lines write handles and styles (the "0x" is not included).
inline std::string hexText(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}
