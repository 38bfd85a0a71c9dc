#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace platform {

namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

/// The loader's message in the shared words. It names the library that was
/// not found first, so a name other than `path` is a library that `path` needs.
std::string describe(const std::string& path, const std::string& message)
{
    const std::string notFound = ": cannot open shared object file";
    std::size_t at = message.find(notFound);
    if (at != std::string::npos && message.compare(0, at, path) != 0)
        return std::string(kLibraryMissing) + ": " + message.substr(0, at);
    if (contains(message, "invalid ELF header") || contains(message, "file too short")
        || contains(message, "wrong ELF class") || contains(message, "not an ELF"))
        return std::string(kNotAPlugin) + ": " + message;
    return std::string(kCannotLoad) + ": " + message;
}

} // namespace

struct DynamicLibrary::Impl {
    void* handle = nullptr;
    ~Impl()
    {
        if (handle != nullptr)
            dlclose(handle);
    }
};

DynamicLibrary::DynamicLibrary(std::unique_ptr<Impl> i)
    : impl(std::move(i))
{ }
DynamicLibrary::~DynamicLibrary() = default;

std::unique_ptr<DynamicLibrary> DynamicLibrary::open(const std::string& path, std::string& error)
{
    // A bare name is looked for on the search path; a path must name a file.
    struct stat status { };
    if (path.find('/') != std::string::npos && ::stat(path.c_str(), &status) != 0) {
        error = kFileNotFound;
        return nullptr;
    }
    if (path.find('/') != std::string::npos && S_ISDIR(status.st_mode)) {
        error = std::string(kNotAPlugin) + ": a folder, not a library";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (impl->handle == nullptr) {
        const char* message = dlerror();
        error = describe(path, message != nullptr ? message : "dlopen failed");
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(std::move(impl)));
}

void* DynamicLibrary::symbol(const char* name) const noexcept { return dlsym(impl->handle, name); }

void* DynamicLibrary::nativeHandle() const noexcept { return impl->handle; }

} // namespace platform
