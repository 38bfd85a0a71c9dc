/*
 * Builds the new contents in a sibling file and renames last, so the target changes only once the
 * bytes are written and closed.
 */
#include "platform/FileWrite.h"

#include "platform/FileRename.h"
#include "platform/OutputFile.h"

namespace platform {

namespace {

std::string failure(const char* step, const std::string& file, const std::string& reason)
{
    return std::string(step) + " " + file + ": " + reason;
}

} // namespace

bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& reason) noexcept
{
    // Building the strings can throw, and an exception leaving a noexcept function would end the
    // program.
    try {
        const std::string temporary = path + ".tmp";
        removeFile(temporary); // what an earlier write left behind
        std::string error;
        const std::unique_ptr<OutputFile> file = OutputFile::create(temporary, error);
        if (!file) {
            reason = failure("cannot create", temporary, error);
            return false;
        }
        const bool wrote = file->write(bytes.data(), bytes.size());
        // Runs after a failed write too, so the file is closed before it is removed.
        const bool closed = file->close();
        if (!wrote || !closed) {
            // When both steps fail, the write is the one named.
            reason = failure(wrote ? "cannot close" : "cannot write", temporary, file->error());
            removeFile(temporary);
            return false;
        }
        if (!replaceFile(temporary, path)) {
            // Fetched before removeFile, whose own system calls could replace the rename's error.
            reason = failure("cannot rename to", path, lastFileError());
            removeFile(temporary);
            return false;
        }
        return true;
    } catch (...) {
        reason = "out of memory";
        return false;
    }
}

} // namespace platform
