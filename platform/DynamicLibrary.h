#pragma once

#include <memory>
#include <string>

namespace platform {

/// A loaded shared library (DLL or shared object), unloaded on destruction.
class DynamicLibrary {
public:
    /// Loads `path`. Null on failure; `error` then holds the system's error
    /// number (Windows) or the loader's message.
    static std::unique_ptr<DynamicLibrary> open(const std::string& path, std::string& error);

    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    /// Address of an exported symbol, or null.
    void* symbol(const char* name) const noexcept;

    /// The system's own handle of the library (what a VST3 module's
    /// "ModuleEntry" is given on Linux).
    void* nativeHandle() const noexcept;

    struct Impl;

private:
    explicit DynamicLibrary(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};

} // namespace platform
