/*
 * Replaces a file's whole content by writing a ".tmp" file beside it and moving that over the
 * target, so a write that fails partway leaves the old content untouched. The handle is closed
 * before the move or the deletion, because it was opened without sharing.
 */
#include "platform/FileWrite.h"

#include "platform/win32/WideText.h"

#include <algorithm>

namespace platform {

namespace {

std::string failure(const char* step, const std::string& file, DWORD code)
{
    return std::string(step) + " " + file + ": " + win32::errorText(code);
}

bool writeAll(HANDLE file, const std::string& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        // WriteFile takes a 32-bit count, so 3 GiB goes out in three chunks of 1 GiB.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        DWORD count = 0;
        // A count of zero has to end the loop, which would otherwise make no progress.
        if (!WriteFile(file, bytes.data() + written, chunk, &count, nullptr) || count == 0)
            return false;
        written += count;
    }
    return true;
}

} // namespace

bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& reason) noexcept
{
    try {
        // The same folder keeps the move on one volume; without MOVEFILE_COPY_ALLOWED it cannot
        // cross to another.
        const std::string temporary = path + ".tmp";
        auto wideTemporary = win32::widePath(temporary);
        auto wideTarget = win32::widePath(path);
        if (!wideTemporary || !wideTarget) {
            reason = "the path " + path + " cannot be converted to UTF-16";
            return false;
        }
        HANDLE file = CreateFileW(
            wideTemporary->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            reason = failure("cannot create", temporary, GetLastError());
            return false;
        }
        bool wrote = writeAll(file, bytes);
        // Saved at once, since CloseHandle may overwrite the thread's last error. If both steps
        // fail, the write's error is the one reported.
        DWORD writeError = GetLastError();
        bool closed = CloseHandle(file) != 0;
        DWORD closeError = GetLastError();
        if (!wrote || !closed) {
            reason = failure(wrote ? "cannot close" : "cannot write", temporary, wrote ? closeError : writeError);
            DeleteFileW(wideTemporary->c_str());
            return false;
        }
        // The C library's rename refuses an existing target here; MoveFileExW
        // replaces it in one step.
        if (!MoveFileExW(
                wideTemporary->c_str(), wideTarget->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            reason = failure("cannot rename to", path, GetLastError());
            DeleteFileW(wideTemporary->c_str());
            return false;
        }
        return true;
    } catch (...) {
        reason = "out of memory";
        return false;
    }
}

} // namespace platform
