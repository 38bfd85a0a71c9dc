#pragma once

#include <cstddef>

/// Whether a parameter title (UTF-16, up to 128 units, ending at the first 0)
/// contains "volume", "gain", "output", "level" or "master", compared without
/// case on the low 7 bits of each unit. Units at index 127 and beyond are not read.
bool titleNamesVolume(const char16_t* title, std::size_t capacity = 128);
