/*
 * Answers questions about paths and derives the library path inside a plug-in bundle. Path checks
 * and folder listing share one mapping from stat modes to kinds, so both classify entries alike.
 * The path-form functions return their input unchanged.
 */
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace platform {

namespace {

PathKind kindOf(const struct stat& status)
{
    if (S_ISDIR(status.st_mode))
        return PathKind::folder;
    // A socket, device or pipe exists but still counts as missing.
    return S_ISREG(status.st_mode) ? PathKind::file : PathKind::missing;
}

struct FolderCloser {
    void operator()(DIR* folder) const noexcept { closedir(folder); }
};

std::string stemOf(const std::string& bundle)
{
    std::string name = bundle;
    // Trailing slashes go first, or the search below would leave an empty name: "/a/Foo.vst3/"
    // gives "Foo".
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    std::size_t slash = name.find_last_of('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const std::string suffix = ".vst3";
    // The strict comparison keeps a name that is just ".vst3" from becoming empty.
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    return name;
}

} // namespace

PathKind pathKind(const std::string& path) noexcept
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0)
        return PathKind::missing;
    return kindOf(status);
}

// Appends to entries without clearing them; after a failed read, those already found remain.
bool listFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string& reason)
{
    std::unique_ptr<DIR, FolderCloser> folder(::opendir(path.c_str()));
    if (!folder) {
        reason = std::strerror(errno);
        return false;
    }
    for (;;) {
        // readdir() returns null both at the end and on error, so errno is cleared before each
        // call to tell them apart.
        errno = 0;
        const dirent* entry = ::readdir(folder.get());
        if (entry == nullptr)
            break;
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        FolderEntry found { name };
        struct stat status { };
        // The first query looks at the link itself, the second follows it, so a link to a folder
        // is marked as a link and has the folder kind.
        if (::fstatat(dirfd(folder.get()), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
            found.link = true;
        if (::fstatat(dirfd(folder.get()), name.c_str(), &status, 0) == 0)
            found.kind = kindOf(status);
        entries.push_back(std::move(found));
    }
    if (errno != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

std::string longPathForm(const std::string& path) { return path; }

std::filesystem::path filePath(const std::string& path) { return std::filesystem::path(path); }

std::string pluginLoadPath(const std::string& path) { return path; }

std::string vst3ModuleLoadPath(const std::string& path) { return path; }

std::string vst3BundleLibrary(const std::string& bundle)
{
    std::string folder = bundle;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // "/a/Foo.vst3/" becomes "/a/Foo.vst3/Contents/x86_64-linux/Foo.so".
    return folder + "/Contents/x86_64-linux/" + stemOf(bundle) + ".so";
}

} // namespace platform
