#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

/// A named shared-memory mapping and its view, both owned.
/// The view is unmapped and the mapping closed on destruction. A mapping this
/// process created is removed from the name space when it goes away as well.
class SharedMemory {
public:
    /// Opens an existing mapping by its UTF-8 name and maps `size` bytes.
    /// Null when it does not exist, is not accessible or is shorter than `size`.
    static std::unique_ptr<SharedMemory> openExisting(const std::string& nameUtf8, std::size_t size);

    /// Like openExisting, but the name is passed in the system's narrow code page.
    static std::unique_ptr<SharedMemory> openExistingNarrow(const std::string& name, std::size_t size);

    /// Creates a zero-filled mapping of `size` bytes, readable and writable by
    /// this user only, or uses the one of that name if it exists already.
    /// Null when it cannot be created or mapped.
    static std::unique_ptr<SharedMemory> createOrOpen(const std::string& nameUtf8, std::size_t size);

    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    void* data() const noexcept;
    std::size_t size() const noexcept;

    /// True when this object created the mapping (rather than opening one).
    bool created() const noexcept;

    /// Takes a mapping this object created out of the name space at once,
    /// leaving the view mapped, for a process about to end without unmapping
    /// (a thread may still be using the view). Linux: the name is unlinked.
    /// Windows: nothing to do, the name goes with the process's last handle.
    void removeName() noexcept;

    struct Impl;

private:
    explicit SharedMemory(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};

} // namespace platform
