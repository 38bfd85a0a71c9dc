/*
 * Tells what a path names, lists folders and works out the paths under which plug-in modules are
 * loaded. Narrow paths go through win32::widePath for the system calls, and results come back
 * through win32::narrow. vst3ModuleLoadPath chooses between a bundle's inner library and the path
 * itself, then pluginLoadPath shortens the folders of that choice if widePath had to change it.
 */
#include "platform/FileSystem.h"

#include "platform/win32/WideText.h"

#include <memory>

namespace platform {

namespace {

PathKind kindOf(DWORD attributes)
{
    // A failure of any kind counts as missing, a refused access too.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return PathKind::missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::folder : PathKind::file;
}

bool separator(char c) { return c == '\\' || c == '/'; }

std::string trimmed(std::string path)
{
    // "C:\" becomes "C:", to which listFolder adds "\*".
    while (path.size() > 1 && separator(path.back()))
        path.pop_back();
    return path;
}

struct FindCloser {
    void operator()(HANDLE find) const noexcept { FindClose(find); }
};

} // namespace

PathKind pathKind(const std::string& path) noexcept
{
    try {
        auto wide = win32::widePath(path);
        return wide ? kindOf(GetFileAttributesW(wide->c_str())) : PathKind::missing;
    } catch (...) {
        return PathKind::missing;
    }
}

bool listFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string& reason)
{
    auto pattern = win32::widePath(trimmed(path) + "\\*");
    if (!pattern) {
        reason = "the path cannot be converted to UTF-16";
        return false;
    }
    WIN32_FIND_DATAW data {};
    HANDLE first = FindFirstFileExW(pattern->c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (first == INVALID_HANDLE_VALUE) {
        reason = win32::errorText(GetLastError());
        return false;
    }
    // A search handle needs FindClose, not CloseHandle; the owner also closes it when a string or
    // the vector throws.
    std::unique_ptr<void, FindCloser> find(first);
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        FolderEntry entry { win32::narrow(name) };
        entry.link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        // A link's own attributes say nothing of its target.
        entry.kind = entry.link ? pathKind(trimmed(path) + "\\" + entry.name) : kindOf(data.dwFileAttributes);
        entries.push_back(std::move(entry));
    } while (FindNextFileW(find.get(), &data));
    // FindNextFileW answers false both at the end and on an error, and only this code tells them
    // apart, so it is read before any other call. Entries read before an error stay in the list,
    // which is never cleared here.
    DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES) {
        reason = win32::errorText(error);
        return false;
    }
    return true;
}

std::string longPathForm(const std::string& path)
{
    auto wide = win32::widePath(path);
    return wide ? win32::narrow(*wide) : path;
}

std::filesystem::path filePath(const std::string& path)
{
    std::string form = longPathForm(path);
    // The u8string makes the constructor take the bytes as UTF-8, whatever the native narrow
    // encoding is.
    return std::filesystem::path(std::u8string(form.begin(), form.end()));
}

std::string vst3BundleLibrary(const std::string& bundle)
{
    std::string folder = trimmed(bundle);
    std::size_t cut = folder.find_last_of("\\/");
    std::string name = cut == std::string::npos ? folder : folder.substr(cut + 1);
    const std::string suffix = ".vst3";
    // "C:\P\Gain.vst3\" gives "C:\P\Gain.vst3\Contents\x86_64-win\Gain.vst3". The comparison is
    // case-sensitive, and a name that is only ".vst3" stays whole.
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    return folder + "\\Contents\\x86_64-win\\" + name + ".vst3";
}

std::string pluginLoadPath(const std::string& path)
{
    std::string longForm = longPathForm(path);
    if (longForm == path)
        return path;
    // The folders go short; the name stays, since a loader goes by its
    // ending (".vst3", which has no 8.3 form).
    std::string plain = trimmed(path);
    std::size_t cut = plain.find_last_of("\\/");
    auto folder = cut == std::string::npos ? std::nullopt : win32::widePath(plain.substr(0, cut));
    wchar_t shortForm[MAX_PATH];
    DWORD length = folder ? GetShortPathNameW(folder->c_str(), shortForm, MAX_PATH) : 0;
    // With a buffer too small the call returns the size it needs, so MAX_PATH or more means
    // shortForm holds no result. A path without a separator also ends here, so cut is valid below.
    if (length == 0 || length >= MAX_PATH)
        return longForm;
    std::wstring text(shortForm, length);
    if (text.rfind(L"\\\\?\\", 0) == 0)
        text.erase(0, 4);
    std::string result = win32::narrow(text) + "\\" + plain.substr(cut + 1);
    // MAX_PATH is 260: a result of 247 bytes is used, one of 248 gives way to the long form.
    return result.size() < MAX_PATH - 12 ? result : longForm;
}

std::string vst3ModuleLoadPath(const std::string& path)
{
    std::string library = vst3BundleLibrary(path);
    // A single-file module, or a folder without the inner library, is loaded by its own path.
    if (pathKind(path) == PathKind::folder && pathKind(library) == PathKind::file)
        return pluginLoadPath(library);
    return pluginLoadPath(path);
}

} // namespace platform
