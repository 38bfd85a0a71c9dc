/*
 * Writes a newly created file through one owned handle and remembers failure as text. Once that
 * text is set, write and seek refuse further work and close answers false, so a caller may check
 * only the result of close. Each failing system call must be followed directly by fail() or
 * lastFileError(), which read the thread's last error.
 */
#include "platform/OutputFile.h"

#include "platform/win32/WideText.h"

namespace platform {

struct OutputFile::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
};

std::unique_ptr<OutputFile> OutputFile::create(const std::string& path, std::string& error)
{
    const auto wide = win32::widePath(path);
    if (!wide) {
        error = "the name is not valid UTF-8 text";
        return nullptr;
    }
    // CREATE_NEW refuses an existing file, so nothing is overwritten; others may read the file
    // while it is being written.
    const HANDLE file = CreateFileW(
        wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = lastFileError();
        return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    handle->file = file;
    return std::unique_ptr<OutputFile>(new OutputFile(std::move(handle)));
}

OutputFile::OutputFile(std::unique_ptr<Handle> handle)
    : handle(std::move(handle))
{ }

OutputFile::~OutputFile()
{
    // Without a prior close() the handle is released here with no flush and no report of errors.
    if (handle->file != INVALID_HANDLE_VALUE)
        CloseHandle(handle->file);
}

bool OutputFile::fail() noexcept
{
    try {
        failure = lastFileError();
    } catch (...) {
        failure = "out of memory";
    }
    return false;
}

bool OutputFile::write(const void* data, std::size_t bytes) noexcept
{
    if (!failure.empty() || handle->file == INVALID_HANDLE_VALUE)
        return false;
    const auto* at = static_cast<const char*>(data);
    while (bytes > 0) {
        // 2.5 GiB goes out as 1, 1 and 0.5 GiB, each within WriteFile's 32-bit count.
        const DWORD chunk = bytes > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes);
        DWORD done = 0;
        if (!WriteFile(handle->file, at, chunk, &done, nullptr))
            return fail();
        if (done == 0) {
            // The call succeeded without progress and so left no error of its own; this gives
            // fail() one to describe.
            SetLastError(ERROR_DISK_FULL);
            return fail();
        }
        at += done;
        bytes -= done;
    }
    return true;
}

bool OutputFile::seek(std::uint64_t offset) noexcept
{
    if (!failure.empty() || handle->file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle->file, distance, nullptr, FILE_BEGIN) || fail();
}

bool OutputFile::close() noexcept
{
    // A repeated close repeats the first one's verdict.
    if (handle->file == INVALID_HANDLE_VALUE)
        return failure.empty();
    const HANDLE file = handle->file;
    handle->file = INVALID_HANDLE_VALUE;
    // An earlier failure skips the flush, but the handle is still closed. The close records its
    // own error only if none is held, so the first cause survives.
    const bool flushed = !failure.empty() || FlushFileBuffers(file) || fail();
    const bool closed = CloseHandle(file) || (failure.empty() && fail());
    return flushed && closed && failure.empty();
}

bool removeFile(const std::string& path) noexcept
{
    try {
        const auto wide = win32::widePath(path);
        if (!wide)
            return false;
        // A file already gone counts as removed; a missing parent folder, which gives
        // ERROR_PATH_NOT_FOUND, does not.
        return DeleteFileW(wide->c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
    } catch (...) {
        return false;
    }
}

std::string lastFileError() { return win32::errorText(GetLastError()); }

} // namespace platform
