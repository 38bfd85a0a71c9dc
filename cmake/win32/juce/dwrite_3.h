// DirectWrite as JUCE uses it: MinGW's header lacks the flag operators.
#pragma once
#include_next <dwrite_3.h>

// The flags combine as in the Windows SDK, which declares these operators.
constexpr DWRITE_GLYPH_IMAGE_FORMATS operator|(DWRITE_GLYPH_IMAGE_FORMATS a, DWRITE_GLYPH_IMAGE_FORMATS b)
{
    return static_cast<DWRITE_GLYPH_IMAGE_FORMATS>(static_cast<int>(a) | static_cast<int>(b));
}
