#pragma once

#include "platform/LoadFailure.h"

#include <memory>
#include <string>

namespace platform {

/// A loaded shared library (DLL or shared object), unloaded on destruction.
class DynamicLibrary {
public:
    /// Loads `path` (UTF-8, any length; libraries it needs are looked for
    /// beside it first). Null on failure; `error` then says why in the words
    /// of platform/LoadFailure.h: the file is missing; it is there but a
    /// library it needs is missing (named where the system tells which); it
    /// is no library of this system; or the system's text for any other
    /// failure.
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
