/*
 * Compares a user's choice with a class and derives JUCE's number from a class id. isClassId
 * decides for both whether a text is read as an id, and hexValue's -1 marks a character that rules
 * it out.
 */
#include "common/Vst3ClassChoice.h"

#include <algorithm>
#include <cctype>

namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    const int lower = std::tolower(static_cast<unsigned char>(c));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

} // namespace

bool Vst3ClassChoice::matches(std::string_view choice, std::string_view name, std::string_view classId)
{
    // Otherwise an empty choice would match a class whose name is empty.
    if (choice.empty())
        return false;
    // An id that differs still falls through to the name, which may itself be 32 hexadecimal
    // digits.
    if (isClassId(choice) && equalIgnoringCase(choice, classId))
        return true;
    return equalIgnoringCase(choice, name);
}

bool Vst3ClassChoice::isClassId(std::string_view text)
{
    return text.size() == 32 && std::ranges::all_of(text, [](char c) { return hexValue(c) >= 0; });
}

std::optional<std::int32_t> Vst3ClassChoice::juceUniqueId(std::string_view classId)
{
    if (!isClassId(classId))
        return std::nullopt;
    // The id's text is its four words in order, whatever the byte order the
    // platform keeps them in; JUCE hashes those words.
    std::uint32_t hash = 0;
    for (std::size_t word = 0; word < 4; ++word) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 8; ++i)
            value = value << 4 | static_cast<std::uint32_t>(hexValue(classId[word * 8 + i]));
        // Unsigned arithmetic wraps on overflow. The words 0, 0, 1, 2 give 1 * 31 + 2 = 33.
        hash = hash * 31 + value;
    }
    return static_cast<std::int32_t>(hash);
}
