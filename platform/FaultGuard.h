#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Guards around calls into foreign code (hosted plug-ins) that may fault.
namespace platform {

/// Exception codes, numbered as on Windows on every system, so that logs
/// read the same everywhere.
inline constexpr std::uint32_t kFaultAccessViolation = 0xc0000005u;
inline constexpr std::uint32_t kFaultIllegalInstruction = 0xc000001du;
inline constexpr std::uint32_t kFaultIntegerDivide = 0xc0000094u;
/// A C++ exception that left the guarded code (the Microsoft compiler's code).
inline constexpr std::uint32_t kFaultCppException = 0xe06d7363u;

/// The x86_64 registers at the fault.
struct FaultRegisters {
    std::uint64_t rip = 0;
    std::uint64_t rsp = 0;
    std::uint64_t rax = 0;
    std::uint64_t rbx = 0;
    std::uint64_t rcx = 0;
    std::uint64_t rdx = 0;
    std::uint64_t rsi = 0;
    std::uint64_t rdi = 0;
    std::uint64_t r8 = 0;
    std::uint64_t r9 = 0;
};

/// What the guard recorded at the point of the fault, before anything was unwound.
struct FaultRecord {
    std::uint32_t code = 0;
    const void* address = nullptr; ///< the faulting instruction
    FaultRegisters registers;
};

using GuardedCall = void (*)(void* context);

/// Calls `call(context)` on the calling thread and catches every fault
/// (access violation, illegal instruction, division by zero, ...) and every
/// C++ exception raised inside it. True when the call returned normally;
/// false after a fault, with the record in `fault` when it is not null.
/// The rest of the faulting call is skipped; the caller's own handlers for
/// unguarded faults are back in place when this returns.
bool callGuarded(GuardedCall call, void* context, FaultRecord* fault) noexcept;

/// Whether `size` bytes at `address` can be read; never faults itself.
bool memoryReadable(const void* address, std::size_t size) noexcept;

/// Copies `size` bytes from `address` into `destination` when all of them
/// can be read; false (and `destination` undefined) otherwise. Never faults,
/// and reads memory that nobody owns any more (a dead stack) without complaint.
bool copyReadableMemory(const void* address, void* destination, std::size_t size) noexcept;

/// The file path of the loaded module (executable or library) that contains
/// `address`, each character narrowed to its low 8 bits; empty when the
/// address lies in no module.
std::string modulePathAt(const void* address);

} // namespace platform
