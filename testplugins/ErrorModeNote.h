#pragma once

// When the environment variable TP_ERROR_MODE_NOTE names a file, a test
// plug-in appends to it, as it is loaded, the error mode of the process that
// loads it: "error mode 0x8001" ("error mode none" where there is none). A
// test so sees that the host turned the loader's error dialogs off before it
// loaded a plug-in.

#include "platform/ProcessErrorMode.h"

#include <cstdio>
#include <cstdlib>

namespace testplugins {

inline bool noteErrorMode()
{
    const char* file = std::getenv("TP_ERROR_MODE_NOTE");
    if (file == nullptr)
        return false;
    if (std::FILE* out = std::fopen(file, "a")) {
        if (auto mode = platform::processErrorMode())
            std::fprintf(out, "error mode 0x%x\n", *mode);
        else
            std::fprintf(out, "error mode none\n");
        std::fclose(out);
    }
    return true;
}

} // namespace testplugins
