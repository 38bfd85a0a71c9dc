#pragma once

#include <cstring>

/// True when the section `name` was asked for on the command line, or when
/// no section was: the benchmarks run the sections named, or all of them.
inline bool wanted(int argc, char** argv, const char* name)
{
    if (argc < 2)
        return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}
