#pragma once

#include "platform/OutputFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// A file written whole or not at all. The bytes go into a temporary file
/// beside the target ("NAME_tempXXXXXXXX.EXT"), with every write and the close
/// checked, and that file replaces the target only on commit(). A failed or
/// abandoned file is removed. Every failure text names the target and the
/// system's reason: "cannot write out.wav: No space left on device".
class WholeFileWriter {
public:
    WholeFileWriter() = default;
    /// Removes the temporary file unless it was committed.
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    /// Creates the temporary file for `path` (UTF-8); false with the reason
    /// in `error` when it cannot be made (a folder, a missing folder, no right).
    bool open(const std::string& path, std::string& error);
    bool write(const void* data, std::size_t bytes);
    /// Moves the position to `offset` bytes from the start of the file.
    bool seek(std::uint64_t offset);
    std::uint64_t position() const noexcept { return bufferStart + buffer.size(); }
    /// Closes the temporary file and renames it over the target; false with
    /// the reason, the temporary file removed, when anything failed.
    bool commit(std::string& error);
    /// Removes the temporary file, leaving the target as it was.
    void abandon() noexcept;

    /// The reason the last write or seek failed, with the target's name.
    std::string failure() const;
    const std::string& targetPath() const noexcept { return target; }

    /// Writes `bytes` to `path` whole; false with the reason in `error`.
    static bool writeAll(const std::string& path, std::string_view bytes, std::string& error);

private:
    bool flushBuffer();

    std::string target;
    std::string temporary;
    std::unique_ptr<platform::OutputFile> file;
    std::vector<char> buffer; ///< bytes not yet handed to the file
    std::uint64_t bufferStart = 0; ///< where buffer[0] goes in the file
};
