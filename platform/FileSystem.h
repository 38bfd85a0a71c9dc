#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

enum class PathKind { missing, file, folder };

/// What the UTF-8 path `path` names, at any length (links followed); missing
/// also when it cannot be examined.
PathKind pathKind(const std::string& path) noexcept;

struct FolderEntry {
    std::string name; ///< UTF-8, without the folder
    PathKind kind = PathKind::missing; ///< what the entry names, links followed
    bool link = false; ///< the entry is a symbolic link (or another reparse point)
};

/// The entries of the folder `path` (UTF-8, any length) without "." and "..",
/// in no set order. False when the folder cannot be read; `reason` then holds
/// the system's words.
bool listFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string& reason);

/// `path` (UTF-8) in the form that the system's file and library calls reach
/// at any length: on Windows the full path with the "\\?\" prefix once it is
/// too long for the plain form; unchanged elsewhere.
std::string longPathForm(const std::string& path);

/// The UTF-8 path `path` as a std::filesystem path for the standard library's
/// file calls and streams: read as UTF-8 on every system (a narrow string
/// given to std::filesystem::path is not, on Windows) and in the form that
/// reaches the file at any length.
std::filesystem::path filePath(const std::string& path);

/// The UTF-8 text of a std::filesystem path, the other way from filePath: on
/// Windows the path's own string() is in the ANSI code page, which may not
/// hold its characters (a user's folder named in another language).
inline std::string pathText(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

/// The library inside the VST3 bundle folder `bundle` that this system loads:
/// Contents/x86_64-win/NAME.vst3 on Windows, Contents/x86_64-linux/NAME.so on
/// Linux, where NAME is the bundle's name without ".vst3".
std::string vst3BundleLibrary(const std::string& bundle);

/// `path` (UTF-8) as a plug-in's loader is best given it. On Windows, past
/// MAX_PATH, its short (8.3) form where the volume has one, else its long
/// form: a plug-in loaded by its short path is told that path as its own, so
/// its code that keeps its file name in MAX_PATH characters (VSTGUI, which
/// opens its resources from there) still works. Unchanged elsewhere.
std::string pluginLoadPath(const std::string& path);

/// The path by which the VST 3 SDK's module loader reaches the VST3 bundle or
/// file at `path`, whatever its characters and length. On Windows the SDK
/// reads a bundle's folder through std::filesystem, which takes a narrow path
/// as ANSI text, but converts the path of a single library as UTF-8 itself:
/// there a bundle is named by its library, in the form of pluginLoadPath.
/// Unchanged elsewhere.
std::string vst3ModuleLoadPath(const std::string& path);

} // namespace platform
