/*
 * Looks for volume-like words in a parameter title by plain search: the length is fixed first,
 * then each word is tried at each position.
 */
#include "synthcell/vst3/ParameterTitleSearch.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::size_t kReadableUnits = 127;
constexpr std::string_view kWords[] = { "volume", "gain", "output", "level", "master" };

char foldedLetter(char16_t unit)
{
    // Higher units alias onto ASCII: 0x0141 becomes 0x41, 'A', and then 'a'.
    char c = static_cast<char>(unit & 0x7f);
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool matchesAt(const char16_t* title, std::size_t length, std::size_t position, std::string_view word)
{
    // Keeps the reads below inside the title: with length 5, "gain" is compared at positions 0 and
    // 1 only.
    if (position + word.size() > length)
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (foldedLetter(title[position + i]) != word[i])
            return false;
    }
    return true;
}

} // namespace

bool titleNamesVolume(const char16_t* title, std::size_t capacity)
{
    if (title == nullptr)
        return false;
    std::size_t limit = std::min(capacity, kReadableUnits);
    std::size_t length = 0;
    while (length < limit && title[length] != 0)
        ++length;
    for (std::string_view word : kWords) {
        for (std::size_t position = 0; position < length; ++position) {
            if (matchesAt(title, length, position, word))
                return true;
        }
    }
    return false;
}
