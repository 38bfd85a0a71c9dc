/*
 * Writes a file under a temporary name beside its target and lets it replace the target only once
 * everything is written and closed. open() creates the temporary file, write() and seek() work
 * through a memory buffer, and commit() flushes, closes and replaces. Any other ending goes
 * through abandon(), which the destructor also calls, so the temporary file is removed and the
 * target keeps its old content.
 */
#include "tools/common/WholeFileWriter.h"

#include "platform/FileRename.h"
#include "platform/FileSystem.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr int kNameAttempts = 16;

fs::path pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string utf8Of(const fs::path& path) { return platform::pathText(path); }

/// The form of `path` that the file calls reach at any length.
fs::path reachable(const fs::path& path) { return platform::filePath(utf8Of(path)); }

/// "NAME_tempXXXXXXXX.EXT" in the target's folder.
std::string temporaryNameFor(const fs::path& target)
{
    static std::mt19937 random { std::random_device {}() };
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(random()));
    fs::path name = target.stem();
    name += "_temp";
    name += hex;
    name += target.extension();
    return utf8Of(target.parent_path() / name);
}

/// Why a file cannot be made in the folder of `target`; empty when the folder is there.
std::string folderProblem(const fs::path& target)
{
    const fs::path folder = target.parent_path();
    std::error_code error;
    // A bare name such as "out.wav" has no parent path and means the current folder, so there is
    // nothing to check.
    if (folder.empty() || fs::is_directory(reachable(folder), error))
        return {};
    if (fs::exists(reachable(folder), error))
        return utf8Of(folder) + " is not a folder";
    return "the folder " + utf8Of(folder) + " does not exist";
}

} // namespace

WholeFileWriter::~WholeFileWriter() { abandon(); }

bool WholeFileWriter::open(const std::string& path, std::string& error)
{
    // Reusing the writer drops an uncommitted file first, or its temporary file would be left
    // behind.
    abandon();
    target = path;
    const fs::path targetPath = pathOf(path);
    std::error_code ignored;
    if (fs::is_directory(platform::filePath(path), ignored)) {
        error = path + " is a folder";
        return false;
    }
    if (std::string problem = folderProblem(targetPath); !problem.empty()) {
        error = "cannot write " + path + ": " + problem;
        return false;
    }
    std::string reason;
    // A taken name or a failed create leads to a new random name. If every name was taken,
    // create() never ran and `reason` is still empty, which selects the message below.
    for (int attempt = 0; attempt < kNameAttempts && !file; ++attempt) {
        temporary = temporaryNameFor(targetPath);
        if (!fs::exists(platform::filePath(temporary), ignored))
            file = platform::OutputFile::create(temporary, reason);
    }
    if (!file) {
        // The last name tried may belong to a file that this writer did not create; abandon()
        // would delete it if the name stayed.
        temporary.clear();
        error = "cannot write " + path + ": " + (reason.empty() ? "no free temporary name beside it" : reason);
        return false;
    }
    buffer.reserve(kBufferBytes);
    bufferStart = 0;
    return true;
}

bool WholeFileWriter::flushBuffer()
{
    if (!file)
        return false;
    if (!buffer.empty() && !file->write(buffer.data(), buffer.size()))
        return false;
    // `bufferStart` is the file offset of the buffer's first byte, so it moves on only after the
    // bytes are written.
    bufferStart += buffer.size();
    buffer.clear();
    return true;
}

bool WholeFileWriter::write(const void* data, std::size_t bytes)
{
    // One failed write stops all later ones, so no data lands after a gap.
    if (!file || !file->error().empty())
        return false;
    // Flushes before the buffer would exceed 65536 bytes: with 60000 held, a write of 10000 first
    // empties it and is then buffered.
    if (buffer.size() + bytes > kBufferBytes && !flushBuffer())
        return false;
    // The buffer is empty here, because any held byte plus a block this large forced the flush
    // above. Writing directly therefore keeps the bytes in order.
    if (bytes >= kBufferBytes) {
        if (!file->write(data, bytes))
            return false;
        bufferStart += bytes;
        return true;
    }
    const auto* bytesAt = static_cast<const char*>(data);
    buffer.insert(buffer.end(), bytesAt, bytesAt + bytes);
    return true;
}

bool WholeFileWriter::seek(std::uint64_t offset)
{
    // Buffered bytes belong at the old position, so they must go out before the file moves.
    if (!flushBuffer() || !file->seek(offset))
        return false;
    bufferStart = offset;
    return true;
}

bool WholeFileWriter::commit(std::string& error)
{
    if (!file) {
        error = "cannot write " + target + ": the file was not opened";
        return false;
    }
    // The result is kept so that close() runs even after a failed flush.
    const bool flushed = flushBuffer();
    if (!file->close() || !flushed) {
        // The message is read before abandon() releases the file that holds the reason.
        error = failure();
        abandon();
        return false;
    }
    file.reset();
    if (!platform::replaceFile(temporary, target)) {
        // Taken before abandon(), whose own file calls could change the last error.
        error = "cannot replace " + target + ": " + platform::lastFileError();
        abandon();
        return false;
    }
    // With the name cleared, the destructor has nothing to remove.
    temporary.clear();
    return true;
}

void WholeFileWriter::abandon() noexcept
{
    // Closed before it is removed, since Windows may refuse to delete an open file. Calling this
    // again does nothing.
    file.reset();
    buffer.clear();
    if (!temporary.empty())
        platform::removeFile(temporary);
    temporary.clear();
}

std::string WholeFileWriter::failure() const
{
    const std::string reason = file && !file->error().empty() ? file->error() : std::string("the file is not open");
    return "cannot write " + target + ": " + reason;
}

bool WholeFileWriter::writeAll(const std::string& path, std::string_view bytes, std::string& error)
{
    WholeFileWriter writer;
    if (!writer.open(path, error))
        return false;
    // On failure the local writer's destructor removes the temporary file.
    if (!writer.write(bytes.data(), bytes.size())) {
        error = writer.failure();
        return false;
    }
    return writer.commit(error);
}
