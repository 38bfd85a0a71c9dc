#pragma once

// <windows.h> as every Win32 source of this folder includes it: without the
// rarely used parts and without the min/max macros.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
