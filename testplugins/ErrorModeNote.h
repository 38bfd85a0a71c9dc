#pragma once

// When the environment variable TP_ERROR_MODE_NOTE names a file, a test
// plug-in appends to it, as it is loaded, the error mode of the process that
// loads it: "error mode 0x8001" ("error mode none" where there is none). A
// test so sees that the host turned the loader's error dialogs off before it
// loaded a plug-in.

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>

namespace testplugins {

inline bool noteErrorMode()
{
    const char* file = std::getenv("TP_ERROR_MODE_NOTE");
    if (file == nullptr)
        return false;
    if (std::FILE* out = std::fopen(file, "a")) {
#ifdef _WIN32
        std::fprintf(out, "error mode 0x%x\n", static_cast<unsigned>(GetErrorMode()));
#else
        std::fprintf(out, "error mode none\n");
#endif
        std::fclose(out);
    }
    return true;
}

} // namespace testplugins
