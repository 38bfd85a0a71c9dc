/*
 * Maps a named POSIX shared-memory object into this process and ties the mapping to the lifetime
 * of a SharedMemory. The open functions fill an Impl step by step, and when one gives up, Impl's
 * destructor undoes what was done so far. Only the side that created the object unlinks its name;
 * mappings that exist by then stay usable.
 */
#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

struct SharedMemory::Impl {
    std::string objectName;
    void* view = nullptr;
    std::size_t size = 0;
    bool created = false;
    bool nameRemoved = false;

    ~Impl()
    {
        if (view != nullptr)
            munmap(view, size);
        removeName();
    }

    // Unlinks at most once: when the name is free again, another process may create a new object
    // under it, which a second unlink would remove.
    void removeName() noexcept
    {
        if (created && !nameRemoved)
            shm_unlink(objectName.c_str());
        nameRemoved = true;
    }
};

namespace {

// A POSIX shared-memory object name is "/" plus one path component, so the
// separators that Windows names may carry ("Local\fx1") become underscores.
std::string objectNameFor(const std::string& name)
{
    // "Local\fx1" becomes "/Local_fx1"; "a/b" and "a\b" both become "/a_b" and so mean the same
    // object.
    std::string result = "/";
    for (char c : name)
        result += (c == '/' || c == '\\') ? '_' : c;
    return result;
}

void* mapDescriptor(int fd, std::size_t size)
{
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return view == MAP_FAILED ? nullptr : view;
}

// Maps `size` bytes of `fd` into `impl` and closes `fd`. False when the
// object is shorter than `size` or cannot be mapped.
bool mapInto(SharedMemory::Impl& impl, int fd, std::size_t size)
{
    struct stat info { };
    // Touching a mapped page that lies wholly beyond the object's end raises SIGBUS, so a short
    // object is refused here.
    bool longEnough = fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) >= size;
    impl.view = longEnough ? mapDescriptor(fd, size) : nullptr;
    // The mapping holds the object by itself; the descriptor is not needed after mmap.
    close(fd);
    if (impl.view == nullptr)
        return false;
    impl.size = size;
    return true;
}

} // namespace

SharedMemory::SharedMemory(std::unique_ptr<Impl> i)
    : impl(std::move(i))
{ }
SharedMemory::~SharedMemory() = default;

std::unique_ptr<SharedMemory> SharedMemory::openExisting(const std::string& nameUtf8, std::size_t size)
{
    if (nameUtf8.empty() || size == 0)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->objectName = objectNameFor(nameUtf8);
    int fd = shm_open(impl->objectName.c_str(), O_RDWR, 0);
    if (fd < 0 || !mapInto(*impl, fd, size))
        return nullptr;
    return std::unique_ptr<SharedMemory>(new SharedMemory(std::move(impl)));
}

std::unique_ptr<SharedMemory> SharedMemory::openExistingNarrow(const std::string& name, std::size_t size)
{
    return openExisting(name, size);
}

std::unique_ptr<SharedMemory> SharedMemory::createOrOpen(const std::string& nameUtf8, std::size_t size)
{
    if (nameUtf8.empty() || size == 0)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->objectName = objectNameFor(nameUtf8);
    // O_EXCL separates the creator from those who join: one process succeeds here, and the others
    // go on to the plain open below.
    int fd = shm_open(impl->objectName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        // Set before the object is sized, because the destructor unlinks only when this is true.
        impl->created = true;
        if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
            close(fd);
            return nullptr; // Impl's destructor unlinks the half-made object
        }
    } else {
        // Joins without ftruncate, so the object keeps its size and contents.
        fd = shm_open(impl->objectName.c_str(), O_RDWR, 0);
        if (fd < 0)
            return nullptr;
    }
    if (!mapInto(*impl, fd, size))
        return nullptr;
    return std::unique_ptr<SharedMemory>(new SharedMemory(std::move(impl)));
}

void* SharedMemory::data() const noexcept { return impl->view; }
// The size asked for at opening; an existing object may be larger.
std::size_t SharedMemory::size() const noexcept { return impl->size; }
bool SharedMemory::created() const noexcept { return impl->created; }

void SharedMemory::removeName() noexcept { impl->removeName(); }

} // namespace platform
