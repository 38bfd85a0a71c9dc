/*
 * Replaces a file's content by writing a temporary beside it and renaming that over the target. A
 * failed write, close or rename therefore leaves the old file in place and removes the temporary.
 * The reason text names the step that failed.
 */
#include "platform/FileWrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

std::string failure(const char* step, const std::string& file, int code)
{
    return std::string(step) + " " + file + ": " + std::strerror(code);
}

bool writeAll(int descriptor, const std::string& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        // A signal arrived before any byte was written, so the same range is tried again.
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        // write() may take fewer bytes than asked; the next round continues after them.
        written += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace

bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& reason) noexcept
{
    try {
        const std::string temporary = path + ".tmp";
        int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (descriptor < 0) {
            reason = failure("cannot create", temporary, errno);
            return false;
        }
        bool wrote = writeAll(descriptor, bytes);
        // Saved now because close() can overwrite errno.
        int writeError = errno;
        bool closed = ::close(descriptor) == 0;
        int closeError = errno;
        if (!wrote || !closed) {
            reason = failure(wrote ? "cannot close" : "cannot write", temporary, wrote ? closeError : writeError);
            ::unlink(temporary.c_str());
            return false;
        }
        if (std::rename(temporary.c_str(), path.c_str()) != 0) {
            reason = failure("cannot rename to", path, errno);
            ::unlink(temporary.c_str());
            return false;
        }
        return true;
    } catch (...) {
        // Building the strings can throw, and an exception leaving this noexcept function would
        // end the process.
        reason = "out of memory";
        return false;
    }
}

} // namespace platform
