/*
 * Creates a file and writes it through a POSIX descriptor, keeping the text of the first error in
 * `failure`. From then on write and seek refuse and close returns false, so a caller can make many
 * writes and check just the close. The destructor closes a descriptor left open, but without a
 * sync or a report.
 */
#include "platform/OutputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

struct OutputFile::Handle {
    int fd = -1;
};

std::unique_ptr<OutputFile> OutputFile::create(const std::string& path, std::string& error)
{
    // O_EXCL makes this fail with EEXIST when the name is taken, even by a dangling link, so no
    // existing file is overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = lastFileError();
        return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    handle->fd = fd;
    return std::unique_ptr<OutputFile>(new OutputFile(std::move(handle)));
}

OutputFile::OutputFile(std::unique_ptr<Handle> handle)
    : handle(std::move(handle))
{ }

OutputFile::~OutputFile()
{
    if (handle->fd >= 0)
        ::close(handle->fd);
}

// Reads errno, so it must run before another call changes it. Returns false so that it can end an
// || chain.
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
    if (!failure.empty() || handle->fd < 0)
        return false;
    const auto* at = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t done = ::write(handle->fd, at, bytes);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            // A write that takes nothing sets no errno; this one gives fail() a text to store.
            if (done == 0)
                errno = ENOSPC;
            return fail();
        }
        at += done;
        bytes -= static_cast<std::size_t>(done);
    }
    return true;
}

bool OutputFile::seek(std::uint64_t offset) noexcept
{
    if (!failure.empty() || handle->fd < 0)
        return false;
    return ::lseek(handle->fd, static_cast<off_t>(offset), SEEK_SET) >= 0 || fail();
}

bool OutputFile::close() noexcept
{
    if (handle->fd < 0)
        return failure.empty();
    const int fd = handle->fd;
    // Cleared first, so that neither a second close() nor the destructor closes a number that may
    // by then belong to another file.
    handle->fd = -1;
    // A file system may take the data now and find no room for it later:
    // the sync and the close are where that shows.
    const bool synced = !failure.empty() || ::fsync(fd) == 0 || errno == EINVAL || fail();
    // On Linux the descriptor is gone even after EINTR, so that counts as closed and is not
    // retried.
    const bool closed = ::close(fd) == 0 || errno == EINTR || (failure.empty() && fail());
    return synced && closed && failure.empty();
}

bool removeFile(const std::string& path) noexcept { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

std::string lastFileError() { return std::strerror(errno); }

} // namespace platform
