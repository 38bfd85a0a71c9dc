#include "platform/DynamicLibrary.h"

#include "platform/win32/WindowsApi.h"

namespace platform {

struct DynamicLibrary::Impl {
    HMODULE module = nullptr;
    ~Impl()
    {
        if (module != nullptr)
            FreeLibrary(module);
    }
};

DynamicLibrary::DynamicLibrary(std::unique_ptr<Impl> i)
    : impl(std::move(i))
{ }
DynamicLibrary::~DynamicLibrary() = default;

std::unique_ptr<DynamicLibrary> DynamicLibrary::open(const std::string& path, std::string& error)
{
    auto impl = std::make_unique<Impl>();
    impl->module = LoadLibraryA(path.c_str());
    if (impl->module == nullptr) {
        error = std::to_string(GetLastError());
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(std::move(impl)));
}

void* DynamicLibrary::symbol(const char* name) const noexcept
{
    return reinterpret_cast<void*>(GetProcAddress(impl->module, name));
}

void* DynamicLibrary::nativeHandle() const noexcept { return reinterpret_cast<void*>(impl->module); }

} // namespace platform
