/*
 * Checks the search for volume, gain or level anywhere in a parameter title, a fixed array of 128
 * UTF-16 units handed over as a bare pointer.
 */
#include "synthcell/vst3/ParameterTitleSearch.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// Pads with zeros, which end the title for the search; text beyond 128 units is dropped.
std::array<char16_t, 128> title(const std::u16string& text)
{
    std::array<char16_t, 128> units {};
    for (std::size_t i = 0; i < text.size() && i < units.size(); ++i)
        units[i] = text[i];
    return units;
}

} // namespace

TEST(ParameterTitleSearch, FindsTheVolumeWordsWithoutCase)
{
    struct Case {
        std::u16string text;
        bool match;
    };
    const Case cases[] = {
        { u"Master Volume", true },
        { u"Output Gain", true },
        { u"LEVEL", true },
        { u"xxgainxx", true },
        { u"Cutoff", false },
        { u"", false },
        { u"Vol", false },
        { u"Gai", false },
        // Units compare by their low 7 bits: U+0167 folds to 'g'.
        { u"\u0167ain", true },
    };
    for (const auto& c : cases) {
        auto units = title(c.text);
        EXPECT_EQ(titleNamesVolume(units.data()), c.match) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(ParameterTitleSearch, StopsAtTheFirstZeroAndNeverReadsUnit127)
{
    // "Cutoff" fills units 0 to 5 and unit 6 is zero, so the "gain" at 10 lies behind the end.
    auto afterZero = title(u"Cutoff");
    const std::u16string hidden = u"gain";
    std::copy(hidden.begin(), hidden.end(), afterZero.begin() + 10);
    EXPECT_FALSE(titleNamesVolume(afterZero.data()));

    // "gain" ending in unit 126 is found; ending in unit 127 is not.
    std::array<char16_t, 128> full;
    // With no zero in the array, only the search's own limit stops it. Starting at 123 the word
    // fills 123 to 126; starting at 124 it needs unit 127.
    full.fill(u'x');
    std::copy(hidden.begin(), hidden.end(), full.begin() + 123);
    EXPECT_TRUE(titleNamesVolume(full.data()));
    full.fill(u'x');
    std::copy(hidden.begin(), hidden.end(), full.begin() + 124);
    EXPECT_FALSE(titleNamesVolume(full.data()));
}
