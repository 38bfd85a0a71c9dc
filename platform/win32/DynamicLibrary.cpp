/*
 * Loads a library with LoadLibraryExW and turns a failure into a message that says what is wrong.
 * open() first rules out missing files and folders, then loads; after a failed load, describe()
 * sorts the error code. When Windows reports only that some module was not found, missingImport()
 * reads the image's import table and looks for each library in turn, to put a name in the message.
 */
#include "platform/DynamicLibrary.h"

#include "platform/win32/WideText.h"

#include <cstring>

namespace platform {

namespace {

bool absolute(const std::wstring& path) { return (path.size() > 2 && path[1] == L':') || path.rfind(L"\\\\", 0) == 0; }

// Keeps the trailing separator, so a file name can be appended directly: "C:\fx\a.dll" gives
// "C:\fx\". A bare name gives an empty string.
std::wstring folderOf(const std::wstring& path)
{
    std::size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

// API set names are resolved by the loader itself and need not exist as files, so a search for
// them could wrongly report them missing.
bool systemSet(const std::string& name)
{
    return _strnicmp(name.c_str(), "api-ms-", 7) == 0 || _strnicmp(name.c_str(), "ext-ms-", 7) == 0;
}

/// Whether the library `name`, which `importer` imports, is found where the
/// loader looks: beside the importer, then on the standard search path.
bool findable(const std::string& name, const std::wstring& importer)
{
    auto wideName = win32::widen(name);
    // A name that cannot be checked counts as found, so that it is not blamed.
    if (!wideName)
        return true;
    if (GetFileAttributesW((folderOf(importer) + *wideName).c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    // Loaded as data, the library runs no code and its own imports are not resolved; this only
    // tests whether the search finds it.
    HMODULE found = LoadLibraryExW(wideName->c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (found == nullptr)
        return false;
    FreeLibrary(found);
    return true;
}

/// The first library that the image at `path` imports and that cannot be
/// found; empty when each is found or the image cannot be read.
std::string missingImport(const std::wstring& path)
{
    // Mapped with its sections laid out as for running, so an address from the headers can be
    // added to the base, yet without loading the imports that just failed.
    HMODULE image = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
    if (image == nullptr)
        return {};
    // The handle of an image loaded as data carries flags in its low bits.
    auto* base = reinterpret_cast<const unsigned char*>(reinterpret_cast<ULONG_PTR>(image) & ~ULONG_PTR(3));
    std::string missing;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic == IMAGE_DOS_SIGNATURE && dos->e_lfanew > 0 && dos->e_lfanew < 4096) {
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
        const auto& optional = nt->OptionalHeader;
        // Only 64-bit images are read; others leave the result empty.
        if (nt->Signature == IMAGE_NT_SIGNATURE && optional.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC
            && optional.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_IMPORT) {
            const auto& directory = optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
            DWORD size = optional.SizeOfImage;
            if (directory.VirtualAddress != 0 && directory.VirtualAddress < size) {
                const auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
                // Stops at the first missing library, at the entry with a zero name that ends the
                // table, or where the next entry would pass the end of the image.
                for (; missing.empty() && reinterpret_cast<const unsigned char*>(import + 1) <= base + size
                     && import->Name != 0 && import->Name < size;
                     ++import) {
                    const char* name = reinterpret_cast<const char*>(base + import->Name);
                    std::string text(name, strnlen(name, size - import->Name));
                    if (!systemSet(text) && !findable(text, path))
                        missing = text;
                }
            }
        }
    }
    FreeLibrary(image);
    return missing;
}

std::string describe(DWORD code, const std::wstring& path)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return kFileNotFound;
    case ERROR_MOD_NOT_FOUND: {
        // The file is there (checked before), so what is missing is a library it needs.
        std::string name = missingImport(path);
        // The name stays empty when the direct imports are all found, for example when one of them
        // lacks a library of its own; the system's text is used then.
        if (!name.empty())
            return std::string(kLibraryMissing) + ": " + name;
        return std::string(kLibraryMissing) + " (" + win32::errorText(code) + ")";
    }
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
    case ERROR_BAD_FORMAT:
        return std::string(kNotAPlugin) + ": " + win32::errorText(code);
    default:
        return std::string(kCannotLoad) + ": " + win32::errorText(code);
    }
}

} // namespace

struct DynamicLibrary::Impl {
    HMODULE module = nullptr;
    ~Impl()
    {
        if (module != nullptr)
            FreeLibrary(module);
    }
};

DynamicLibrary::DynamicLibrary(std::unique_ptr<Impl> i)
    : impl(std::move(i))
{ }
DynamicLibrary::~DynamicLibrary() = default;

std::unique_ptr<DynamicLibrary> DynamicLibrary::open(const std::string& path, std::string& error)
{
    auto wide = win32::widePath(path);
    if (!wide) {
        error = std::string(kCannotLoad) + ": the path cannot be converted to UTF-16";
        return nullptr;
    }
    // A bare name is looked for on the search path; a path must name a file.
    bool named = wide->find_first_of(L"\\/") != std::wstring::npos;
    // Zero for a bare name passes both checks below and leaves the search to the loader.
    DWORD attributes = named ? GetFileAttributesW(wide->c_str()) : 0;
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = kFileNotFound;
        return nullptr;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = std::string(kNotAPlugin) + ": a folder, not a library";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    // With this flag the loader searches the library's own folder for its imports; it is defined
    // only for absolute paths.
    impl->module = LoadLibraryExW(wide->c_str(), nullptr, absolute(*wide) ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
    if (impl->module == nullptr) {
        // Read at once, since the calls made by describe() can replace it.
        DWORD code = GetLastError();
        // For a bare name no file was checked, so this code may mean the library itself was not
        // found, and describe() would wrongly blame an import.
        error = !named && code == ERROR_MOD_NOT_FOUND ? kFileNotFound : describe(code, *wide);
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(std::move(impl)));
}

// Null when the name is not exported. The address is valid only while this object lives, since
// Impl frees the module.
void* DynamicLibrary::symbol(const char* name) const noexcept
{
    return reinterpret_cast<void*>(GetProcAddress(impl->module, name));
}

void* DynamicLibrary::nativeHandle() const noexcept { return reinterpret_cast<void*>(impl->module); }

} // namespace platform
