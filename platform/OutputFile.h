#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

/// A new file written from its start, with every write, the flush to the
/// disk and the close checked. The first failure is kept with the system's
/// reason ("No space left on device"); every later call then fails too. One
/// thread at a time.
class OutputFile {
public:
    /// Creates the file `path` (UTF-8); fails when it exists already. Null
    /// with the system's reason in `error` when it cannot be created.
    static std::unique_ptr<OutputFile> create(const std::string& path, std::string& error);

    /// Closes the file without a check when close() was not called.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// Writes all `bytes` at the current position.
    bool write(const void* data, std::size_t bytes) noexcept;
    /// Moves the position to `offset` bytes from the start.
    bool seek(std::uint64_t offset) noexcept;
    /// Puts what was written on the disk and closes the file.
    bool close() noexcept;

    /// The system's reason for the first failure; empty while none failed.
    const std::string& error() const noexcept { return failure; }

private:
    struct Handle;
    explicit OutputFile(std::unique_ptr<Handle> handle);
    bool fail() noexcept;

    std::unique_ptr<Handle> handle;
    std::string failure;
};

/// Removes the file `path` (UTF-8); false when it was there and stays.
bool removeFile(const std::string& path) noexcept;

/// The system's reason for the last file call of this thread that failed.
std::string lastFileError();

} // namespace platform
