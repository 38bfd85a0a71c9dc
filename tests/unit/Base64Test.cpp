/*
 * Checks Base64 decoding and encoding against a table of their own and against each other. One
 * test sends each of the 256 byte values through the decoder and sorts the outcome into letter,
 * skipped or refused; another covers layout, padding and leftover bits. The encoder is checked on
 * short known texts and then by a round trip through the decoder.
 */
#include "common/Base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The three bytes that four copies of a character of value v decode to.
std::string bytesOfFourTimes(unsigned v)
{
    // Four six-bit values make 24 bits: for v = 1 the group is 0x041041, giving the bytes 04 10
    // 41.
    unsigned group = (v << 18) | (v << 12) | (v << 6) | v;
    return { static_cast<char>(group >> 16), static_cast<char>((group >> 8) & 0xff), static_cast<char>(group & 0xff) };
}

} // namespace

// Every byte value is either a letter of the alphabet with its own value, one
// of the four skipped characters, or fails the whole text.
TEST(Base64DecoderTable, EveryByteValueHasItsMeaning)
{
    const std::string skipped = "\n\r =";
    for (int c = 0; c < 256; ++c) {
        const char character = static_cast<char>(c);
        const std::string text(4, character);
        // Starts non-empty, so the skipped characters prove that a successful decode clears old
        // content.
        std::string bytes = "untouched";
        const bool ok = decodeBase64(text, bytes);
        // strchr also finds the terminating zero, so value 0 would otherwise pass for a letter
        // with index 64.
        const char* letter = c != 0 ? std::strchr(kAlphabet, character) : nullptr;
        SCOPED_TRACE("byte value " + std::to_string(c));
        if (letter != nullptr) {
            ASSERT_TRUE(ok);
            EXPECT_EQ(bytes, bytesOfFourTimes(static_cast<unsigned>(letter - kAlphabet)));
        } else if (skipped.find(character) != std::string::npos) {
            ASSERT_TRUE(ok);
            EXPECT_TRUE(bytes.empty());
        } else {
            EXPECT_FALSE(ok);
        }
    }
}

TEST(Base64Decode, IsLenientAboutLayoutButNotAboutOtherCharacters)
{
    struct Case {
        const char* text;
        bool ok;
        std::string bytes;
    };
    const Case cases[] = {
        { "", true, "" },
        { "TWFu", true, "Man" },
        { "TW\nFu", true, "Man" },
        { " T W\r\nF u ", true, "Man" },
        { "T=W=F=u", true, "Man" },
        { "TWE=", true, "Ma" },
        { "TWE", true, "Ma" }, // no padding needed
        { "TQ==", true, "M" },
        { "TQ", true, "M" },
        { "T", true, "" }, // six bits: no whole byte, dropped
        { "TWFuT", true, "Man" },
        { "TWFu\t", false, "" },
        { "TW-u", false, "" },
        { "TWFu_", false, "" },
    };
    for (const auto& c : cases) {
        std::string bytes;
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decodeBase64(c.text, bytes), c.ok);
        // The output is compared only on success; its content after a failure is left open.
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes);
        }
    }
}

TEST(Base64Encode, PadsToFourCharactersWithoutLineBreaks)
{
    EXPECT_EQ(base64Encode(""), "");
    EXPECT_EQ(base64Encode("M"), "TQ==");
    EXPECT_EQ(base64Encode("Ma"), "TWE=");
    EXPECT_EQ(base64Encode("Man"), "TWFu");
    EXPECT_EQ(base64Encode(std::string("\xff\xfe\x00", 3)), "//4A");

    std::mt19937 random(7);
    // 3001 is 1000 groups of three and one byte over, so 1001 groups of four characters: 4004. The
    // fixed seed repeats the same bytes on each run.
    std::string bytes(3001, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(random());
    std::string text = base64Encode(bytes);
    EXPECT_EQ(text.size(), 4004u);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    std::string decoded;
    ASSERT_TRUE(decodeBase64(text, decoded));
    EXPECT_EQ(decoded, bytes);
}
