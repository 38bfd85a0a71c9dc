#pragma once
// Fuzzing stand-in: the editor operations without the editor table, so the
// control commands build without JUCE.

#include <cstdint>

enum class EditorOp : std::int32_t { Open = 0, Close = 1, Show = 2, Hide = 3, Resize = 4, Capture = 5 };
