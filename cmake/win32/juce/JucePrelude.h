// Force-included before every JUCE unit of the Windows build: MinGW's headers
// leave out what MSVC's include implicitly.
#pragma once

#include <intrin.h>

#ifdef __cplusplus
#include <cstring>
#endif
