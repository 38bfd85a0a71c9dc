/*
 * Settles per format which library file to open and which exports would do, then leaves the
 * opening and the lookup to libraryReason. For VST3, a missing path or a bundle without its
 * library is answered before anything is loaded.
 */
#include "common/PluginLoadCheck.h"

#include "platform/DynamicLibrary.h"
#include "platform/FileSystem.h"

namespace {

/// The reason the library at `library` gives, or empty when it loads and
/// exports one of `entryPoints`; then `noEntry` is the reason.
std::string libraryReason(
    const std::string& library, std::initializer_list<const char*> entryPoints, const std::string& noEntry)
{
    std::string error;
    auto loaded = platform::DynamicLibrary::open(library, error);
    if (!loaded)
        return error;
    for (const char* name : entryPoints)
        if (loaded->symbol(name) != nullptr)
            return {};
    return std::string(platform::kNotAPlugin) + ": " + noEntry;
}

} // namespace

std::string PluginLoadCheck::vst3(const std::string& path)
{
    std::string library = path;
    switch (platform::pathKind(path)) {
    case platform::PathKind::missing:
        return platform::kFileNotFound;
    case platform::PathKind::folder:
        library = platform::vst3BundleLibrary(path);
        // The message starts at the last "Contents", so it shows only the place inside the bundle.
        // The path from vst3BundleLibrary must hold that word, since substr throws when rfind
        // finds nothing.
        if (platform::pathKind(library) != platform::PathKind::file)
            return std::string(platform::kNotAPlugin) + ": the bundle has no "
                + library.substr(library.rfind("Contents"));
        break;
    case platform::PathKind::file:
        break;
    }
    return libraryReason(library, { "GetPluginFactory" }, "no GetPluginFactory export");
}

std::string PluginLoadCheck::vst2(const std::string& path)
{
    return libraryReason(path, { "VSTPluginMain", "main" }, "no VSTPluginMain or main export");
}
