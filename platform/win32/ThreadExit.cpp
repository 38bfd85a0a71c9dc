#include "platform/ThreadExit.h"

#include "platform/win32/WindowsApi.h"

namespace platform {

// Fiber-local storage: its callback runs on each thread as it ends, with the
// C runtime and the threads library still working there (a thread_local
// object's destructor under MinGW runs after the threads library has let go
// of the thread, and a lock taken in it faults).
ThreadExitSlot::ThreadExitSlot(ThreadExitCallback callback) noexcept
    : index(FlsAlloc(reinterpret_cast<PFLS_CALLBACK_FUNCTION>(callback)))
{ }

void* ThreadExitSlot::get() const noexcept { return FlsGetValue(index); }

void ThreadExitSlot::set(void* value) noexcept { FlsSetValue(index, value); }

} // namespace platform
