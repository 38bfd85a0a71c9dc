#include "platform/FaultStack.h"

#include "platform/win32/WindowsApi.h"

#include <cstdint>

namespace platform {

namespace {

// What the exception filters need when the guard page is gone: the guard's
// filter copies the registers and the stack and the system unwinds to the
// guard, the crash filter formats a line.
constexpr ULONG kStackGuaranteeBytes = 64 * 1024;
constexpr std::size_t kPageBytes = 4096;

// A stack that is committed whole (as Wine commits every thread's stack) has
// its one guard page at its very end, below the guarantee, and an overflow
// there leaves the handlers no room. A guard page just above the guarantee
// makes the overflow come while the guarantee is still free, as on a stack
// that grows page by page.
void guardAboveGuarantee()
{
    MEMORY_BASIC_INFORMATION stack {};
    if (VirtualQuery(&stack, &stack, sizeof stack) == 0 || stack.AllocationBase == nullptr)
        return;
    // The end page that never becomes accessible, then the guarantee.
    char* page = static_cast<char*>(stack.AllocationBase) + kPageBytes + kStackGuaranteeBytes + kPageBytes;
    MEMORY_BASIC_INFORMATION at {};
    // Only well below the frames in use.
    const auto here = reinterpret_cast<std::uintptr_t>(&stack);
    if (reinterpret_cast<std::uintptr_t>(page) + 16 * kPageBytes >= here || VirtualQuery(page, &at, sizeof at) == 0)
        return;
    if (at.State != MEM_COMMIT || at.Protect != PAGE_READWRITE)
        return; // not committed yet: the system places the guard as the stack grows
    DWORD previous = 0;
    VirtualProtect(page, 1, PAGE_READWRITE | PAGE_GUARD, &previous);
}

} // namespace

// Windows handles a stack overflow on the faulting thread's own stack, in the
// guarantee kept at its end. A guarantee cannot be taken back, so the
// destructor leaves it; the object holds no memory.
FaultStack::FaultStack() noexcept
{
    ULONG current = 0;
    if (!SetThreadStackGuarantee(&current) || current >= kStackGuaranteeBytes)
        return;
    ULONG wanted = kStackGuaranteeBytes;
    active = SetThreadStackGuarantee(&wanted) != 0;
    if (active)
        guardAboveGuarantee();
}

FaultStack::~FaultStack() = default;

} // namespace platform
