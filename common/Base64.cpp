/*
 * Converts between bytes and Base64 by moving bits through an integer: the encoder splits three
 * bytes, taken as 24 bits, into four 6-bit indexes, while the decoder gathers 6 bits per character
 * and emits a byte whenever eight are there.
 */
#include "common/Base64.h"

#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string base64Encode(std::string_view bytes)
{
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts matter: a negative char would spread its sign bits over the rest of the group.
        std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16 | static_cast<std::uint8_t>(bytes[i + 1]) << 8
            | static_cast<std::uint8_t>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            text += kAlphabet[(group >> shift) & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (rest == 2)
            group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        // One byte left over, "M", gives "TQ=="; two, "Ma", give "TWE=".
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

bool decodeBase64(std::string_view text, std::string& bytes)
{
    bytes.clear();
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t accumulator = 0;
    int pendingBits = 0;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == ' ' || c == '=')
            continue;
        int value = valueOf(c);
        // What was decoded before the bad character stays in bytes.
        if (value < 0)
            return false;
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        pendingBits += 6;
        if (pendingBits >= 8) {
            pendingBits -= 8;
            // For "TWE=", T and W make 12 bits, which emit 'M' and leave 4; E makes them 10, which
            // emit 'a' and leave 2.
            bytes += static_cast<char>((accumulator >> pendingBits) & 0xff);
        }
    }
    return true;
}
