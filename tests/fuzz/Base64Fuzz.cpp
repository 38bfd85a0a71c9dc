// libFuzzer target for the Base64 pair both programs use: any bytes encode to
// padded text of the standard alphabet that decodes back to them, and any
// text decodes as its alphabet characters alone would, or fails when it holds
// a character that is neither in the alphabet nor skipped.
#include "common/Base64.h"

#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool inAlphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool skipped(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '='; }

void encodedBytesDecodeBack(std::string_view bytes)
{
    std::string text = base64Encode(bytes);
    check(text.size() == (bytes.size() + 2) / 3 * 4, "4 characters for every 3 bytes begun");
    std::size_t padding = text.size() - text.find_last_not_of('=') - 1;
    check(text.empty() || padding == (3 - bytes.size() % 3) % 3, "padding fills the last group");
    for (std::size_t i = 0; i + padding < text.size(); ++i)
        check(inAlphabet(text[i]), "only alphabet characters before the padding");
    std::string decoded;
    check(decodeBase64(text, decoded) && decoded == bytes, "encoded bytes decode back");
}

void textDecodesAsItsAlphabetCharacters(std::string_view text)
{
    std::string stripped;
    bool valid = true;
    for (char c : text) {
        if (inAlphabet(c))
            stripped += c;
        else if (!skipped(c))
            valid = false;
    }
    std::string decoded;
    bool ok = decodeBase64(text, decoded);
    check(ok == valid, "only characters outside the alphabet and the skipped ones fail");
    if (!ok)
        return;
    check(decoded.size() == stripped.size() * 6 / 8, "leftover bits are dropped");
    std::string plain;
    check(decodeBase64(stripped, plain) && plain == decoded, "skipped characters change nothing");
    // The characters whose 6 bits lie wholly inside the decoded bytes.
    std::size_t whole = decoded.size() * 8 / 6;
    check(base64Encode(decoded).substr(0, whole) == stripped.substr(0, whole),
        "the decoded bytes encode to the text's own characters");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    encodedBytesDecodeBack(input);
    textDecodesAsItsAlphabetCharacters(input);
    return 0;
}
