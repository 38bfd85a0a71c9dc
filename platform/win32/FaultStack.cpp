#include "platform/FaultStack.h"

#include "platform/win32/WindowsApi.h"

namespace platform {

namespace {

// What the exception filters need when the guard page is gone: the guard's
// filter copies the registers and the stack, the crash filter formats a line.
constexpr ULONG kStackGuaranteeBytes = 64 * 1024;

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
}

FaultStack::~FaultStack() = default;

} // namespace platform
