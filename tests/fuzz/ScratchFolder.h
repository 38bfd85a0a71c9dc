#pragma once
// A private folder for the files one fuzzing process writes, removed again
// when the process exits normally (a crash leaves it for inspection).

#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

inline std::string scratchFolder(const char* stem)
{
    static std::string path;
    std::string pattern = (std::filesystem::temp_directory_path() / stem).string() + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    path = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    });
    return path;
}
