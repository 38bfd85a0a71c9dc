/*
 * Gives named shared memory on Win32: each factory gets a mapping handle, hands it to mapView and
 * returns an object only once the view is mapped, otherwise null. Impl owns both the handle and
 * the view, so dropping it at any step undoes what was done so far. An empty name or a zero size
 * is refused before any system call.
 */
#include "platform/SharedMemory.h"

#include "platform/win32/WideText.h"

#include <cstdint>

namespace platform {

struct SharedMemory::Impl {
    HANDLE mapping = nullptr;
    void* view = nullptr;
    std::size_t size = 0;
    bool created = false;

    // The system removes the name once the last handle to the mapping closes.
    ~Impl()
    {
        if (view != nullptr)
            UnmapViewOfFile(view);
        if (mapping != nullptr)
            CloseHandle(mapping);
    }
};

namespace {

// Maps `size` bytes of the mapping the Impl holds; a mapping shorter than that
// makes MapViewOfFile fail.
std::unique_ptr<SharedMemory::Impl> mapView(std::unique_ptr<SharedMemory::Impl> impl, std::size_t size)
{
    // A null mapping means the caller's open or create failed; this one check serves all three
    // factories.
    if (impl->mapping == nullptr)
        return nullptr;
    impl->view = MapViewOfFile(impl->mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (impl->view == nullptr)
        return nullptr;
    // The size asked for, not the mapping's real size, which may be larger.
    impl->size = size;
    return impl;
}

// Widened to 64 bits first, since shifting a 32-bit size_t by 32 is undefined. 0x180000000 bytes
// give 1 here and 0x80000000 in lowPart.
DWORD highPart(std::size_t size) { return static_cast<DWORD>(static_cast<std::uint64_t>(size) >> 32); }
DWORD lowPart(std::size_t size) { return static_cast<DWORD>(size & 0xffffffffu); }

} // namespace

SharedMemory::SharedMemory(std::unique_ptr<Impl> i)
    : impl(std::move(i))
{ }
SharedMemory::~SharedMemory() = default;

std::unique_ptr<SharedMemory> SharedMemory::openExisting(const std::string& nameUtf8, std::size_t size)
{
    if (nameUtf8.empty() || size == 0)
        return nullptr;
    auto name = win32::widen(nameUtf8);
    if (!name)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name->c_str());
    impl = mapView(std::move(impl), size);
    return impl ? std::unique_ptr<SharedMemory>(new SharedMemory(std::move(impl))) : nullptr;
}

std::unique_ptr<SharedMemory> SharedMemory::openExistingNarrow(const std::string& name, std::size_t size)
{
    if (name.empty() || size == 0)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    // The bytes of the name go to the system as they are, read in the process's ANSI code page,
    // with no conversion from UTF-8.
    impl->mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    impl = mapView(std::move(impl), size);
    return impl ? std::unique_ptr<SharedMemory>(new SharedMemory(std::move(impl))) : nullptr;
}

std::unique_ptr<SharedMemory> SharedMemory::createOrOpen(const std::string& nameUtf8, std::size_t size)
{
    if (nameUtf8.empty() || size == 0)
        return nullptr;
    auto name = win32::widen(nameUtf8);
    if (!name)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    // Backed by the paging file, so a new mapping starts zero-filled; an
    // existing one of that name is handed back with its contents.
    impl->mapping = CreateFileMappingW(
        INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, highPart(size), lowPart(size), name->c_str());
    // The last error has to be read straight after the create: the MapViewOfFile call in mapView
    // can overwrite it.
    impl->created = impl->mapping != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
    impl = mapView(std::move(impl), size);
    return impl ? std::unique_ptr<SharedMemory>(new SharedMemory(std::move(impl))) : nullptr;
}

void* SharedMemory::data() const noexcept { return impl->view; }
std::size_t SharedMemory::size() const noexcept { return impl->size; }
bool SharedMemory::created() const noexcept { return impl->created; }

void SharedMemory::removeName() noexcept { }

} // namespace platform
