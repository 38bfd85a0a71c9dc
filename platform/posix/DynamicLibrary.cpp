#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace platform {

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
    auto impl = std::make_unique<Impl>();
    impl->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (impl->handle == nullptr) {
        const char* message = dlerror();
        error = message != nullptr ? message : "dlopen failed";
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(std::move(impl)));
}

void* DynamicLibrary::symbol(const char* name) const noexcept { return dlsym(impl->handle, name); }

void* DynamicLibrary::nativeHandle() const noexcept { return impl->handle; }

} // namespace platform
