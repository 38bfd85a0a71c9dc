// libFuzzer target for the VST3 description cache file: any bytes in the
// file load without a crash into entries that each have a path and a name,
// and whatever was loaded survives a save and the next load unchanged, so
// one process never writes a cache that the next one throws away.
#include "rackrunner/chain/DescCache.h"

#include "ScratchFolder.h"

#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool same(const std::vector<DescCacheEntry>& a, const std::vector<DescCacheEntry>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].path != b[i].path || a[i].mtime != b[i].mtime || a[i].name != b[i].name
            || a[i].uniqueId != b[i].uniqueId || a[i].deprecatedUid != b[i].deprecatedUid)
            return false;
    }
    return true;
}

std::string cachePath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The cache lives in the user's configuration folder: a private one here.
    std::string folder = scratchFolder("desccachefuzz");
    setenv("HOME", folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    descCacheFile().getParentDirectory().createDirectory();
    cachePath = descCacheFile().getFullPathName().toStdString();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        std::ofstream file(cachePath, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::vector<DescCacheEntry> loaded = loadDescCache();
    for (const auto& entry : loaded)
        check(!entry.path.empty() && !entry.name.empty(), "every entry has a path and a name");
    if (loaded.empty())
        return 0;
    saveDescCache(loaded);
    check(same(loadDescCache(), loaded), "a saved cache loads back unchanged");
    return 0;
}
