#include "platform/FileRename.h"

#include "platform/win32/WideText.h"

namespace platform {

bool replaceFile(const std::string& from, const std::string& to) noexcept
{
    // The C library's rename refuses an existing target here; MoveFileExW
    // replaces it in one step.
    try {
        auto wideFrom = win32::widePath(from);
        auto wideTo = win32::widePath(to);
        if (!wideFrom || !wideTo)
            return false;
        return MoveFileExW(wideFrom->c_str(), wideTo->c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    } catch (...) {
        return false; // out of memory for the wide copies
    }
}

} // namespace platform
