#pragma once

namespace platform {

/// Called on a thread as it ends, with the value the thread had set.
using ThreadExitCallback = void (*)(void* value);

/// A value of each thread's own, handed to a callback on that thread as the
/// thread ends (the thread that ends the process gets no call). Unlike a
/// thread_local object's destructor, the callback may take locks on every
/// system. Lives for the rest of the process once made: make it a static.
class ThreadExitSlot {
public:
    explicit ThreadExitSlot(ThreadExitCallback callback) noexcept;
    ThreadExitSlot(const ThreadExitSlot&) = delete;
    ThreadExitSlot& operator=(const ThreadExitSlot&) = delete;

    /// The calling thread's value; null until it set one.
    void* get() const noexcept;

    /// Sets the calling thread's value; a non-null one goes to the callback
    /// when the thread ends.
    void set(void* value) noexcept;

private:
    unsigned long index = 0;
};

} // namespace platform
