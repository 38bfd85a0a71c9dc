// The SDK includes this header with the Windows SDK's spelling; MinGW's is lower case.
#pragma once
#include <windows.h>
