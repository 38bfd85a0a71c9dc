#include "platform/FaultGuard.h"

#include "platform/FaultStack.h"
#include "platform/win32/WindowsApi.h"

#include <excpt.h>
#include <malloc.h>
#include <memory>

namespace {

// Where the filter of the innermost guard on this thread writes its record.
thread_local platform::FaultRecord* activeRecord = nullptr;

// This thread's record, made before its first guarded call: off the stack,
// so that the copy of the stack holds the stack only, not the record. Nested
// guards share it: each takes its fault out before an outer one can fault again.
platform::FaultRecord& threadRecord()
{
    static thread_local std::unique_ptr<platform::FaultRecord> record = std::make_unique<platform::FaultRecord>();
    return *record;
}

void copyRegisters(const CONTEXT& context, platform::FaultRegisters& registers)
{
    registers.rip = context.Rip;
    registers.rsp = context.Rsp;
    registers.rax = context.Rax;
    registers.rbx = context.Rbx;
    registers.rcx = context.Rcx;
    registers.rdx = context.Rdx;
    registers.rsi = context.Rsi;
    registers.rdi = context.Rdi;
    registers.r8 = context.R8;
    registers.r9 = context.R9;
}

// The words from the stack pointer up, each copied by the system, so that
// the copy stops at the first unreadable one instead of faulting.
std::size_t copyStackWords(DWORD64 stackPointer, std::uint64_t* words)
{
    std::size_t count = 0;
    for (; count < platform::kFaultStackWords; ++count) {
        const auto* at = reinterpret_cast<const void*>(stackPointer + count * sizeof *words);
        SIZE_T copied = 0;
        if (!ReadProcessMemory(GetCurrentProcess(), at, &words[count], sizeof *words, &copied)
            || copied != sizeof *words)
            break;
    }
    return count;
}

} // namespace

// The exception filter of the guard's scope. It runs at the point of the
// fault, before anything is unwound, records it and asks for the handler to
// run. A C++ exception thrown by GCC-built code is recorded and passed on to
// the catch around the scope: GCC's unwinder runs the destructors of the
// frames it leaves only for an exception that its own handler takes.
// Referenced by name from the scope table that __try1 emits.
extern "C" __attribute__((used)) LONG tidewellFaultFilter(EXCEPTION_POINTERS* pointers, void*)
{
    platform::FaultRecord* record = activeRecord;
    const EXCEPTION_RECORD* exception = pointers != nullptr ? pointers->ExceptionRecord : nullptr;
    // GCC's unwinder raises this on its way to a frame that cleans up; it is
    // no fault of its own.
    constexpr DWORD kGccUnwindStep = 0x21474343u;
    if (exception != nullptr && exception->ExceptionCode == kGccUnwindStep)
        return EXCEPTION_CONTINUE_SEARCH;
    if (record != nullptr && pointers != nullptr) {
        *record = platform::FaultRecord {};
        if (exception != nullptr) {
            record->code = static_cast<std::uint32_t>(exception->ExceptionCode);
            record->address = exception->ExceptionAddress;
        }
        if (pointers->ContextRecord != nullptr) {
            copyRegisters(*pointers->ContextRecord, record->registers);
            // Now, while the faulting frames are still there.
            record->stackWords = copyStackWords(pointers->ContextRecord->Rsp, record->stack.data());
        }
    }
    if (exception != nullptr && exception->ExceptionCode == platform::kFaultGccCppException)
        return EXCEPTION_CONTINUE_SEARCH;
    return EXCEPTION_EXECUTE_HANDLER;
}

// The one guarded scope of this file (__try1 defines fixed labels). C-like:
// no object with a destructor, since the handler resumes at the end of the
// scope with whatever the unwinder restored. Answers 1 when the call returned.
// clang-format off
extern "C" __attribute__((noinline, used)) int tidewellGuardedInvoke(platform::GuardedCall call, void* context)
{
    volatile int completed = 0;
    __try1(tidewellFaultFilter)
        call(context);
        __asm__ __volatile__("" ::: "memory");
        completed = 1;
    __except1
    return completed;
}
// clang-format on

namespace platform {

bool callGuarded(GuardedCall call, void* context, FaultRecord* fault) noexcept
{
    // Room for the filter when the call used up the stack.
    static thread_local FaultStack faultStack;
    FaultRecord& record = threadRecord();
    FaultRecord* outer = activeRecord;
    activeRecord = &record;
    bool completed = false;
    try {
        completed = tidewellGuardedInvoke(call, context) != 0;
    } catch (...) {
        // A GCC-built C++ exception, recorded by the filter on its way here.
        completed = false;
    }
    activeRecord = outer;
    // The overflow used up the stack's guard page; without a new one the
    // next overflow ends the process.
    if (!completed && record.code == kFaultStackOverflow)
        _resetstkoflw();
    if (!completed && fault != nullptr)
        *fault = record;
    return completed;
}

bool memoryReadable(const void* address, std::size_t size) noexcept
{
    return address != nullptr && IsBadReadPtr(address, size) == 0;
}

bool copyReadableMemory(const void* address, void* destination, std::size_t size) noexcept
{
    if (!memoryReadable(address, size))
        return false;
    // Copied by the system, so that memory released since the check fails
    // the copy instead of faulting.
    SIZE_T copied = 0;
    return ReadProcessMemory(GetCurrentProcess(), address, destination, size, &copied) && copied == size;
}

std::string modulePathAt(const void* address)
{
    HMODULE module = nullptr;
    constexpr DWORD kFlags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (address == nullptr || !GetModuleHandleExW(kFlags, static_cast<LPCWSTR>(address), &module))
        return {};
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0)
        return {};
    std::string narrowed;
    narrowed.reserve(length);
    for (DWORD i = 0; i < length; ++i)
        narrowed.push_back(static_cast<char>(path[i] & 0xff));
    return narrowed;
}

} // namespace platform
