#pragma once

#include <array>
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
inline constexpr std::uint32_t kFaultStackOverflow = 0xc00000fdu;
/// A C++ exception that left the guarded code (the Microsoft compiler's code).
inline constexpr std::uint32_t kFaultCppException = 0xe06d7363u;
/// A C++ exception thrown by code that GCC built, as Windows reports it.
inline constexpr std::uint32_t kFaultGccCppException = 0x20474343u;

/// How many 64-bit words above the faulting stack pointer the guard copies (1 KiB).
inline constexpr std::size_t kFaultStackWords = 128;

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
    /// The stack from the stack pointer upwards, copied at the fault (the
    /// caller's own calls overwrite it afterwards): the first `stackWords`
    /// words, up to the first one that could not be read.
    /// A C++ exception carries no processor record on POSIX systems: there
    /// the registers and the stack are those where the guard caught it.
    std::array<std::uint64_t, kFaultStackWords> stack {};
    std::size_t stackWords = 0;
};

using GuardedCall = void (*)(void* context);

/// Calls `call(context)` on the calling thread and catches every fault
/// (access violation, illegal instruction, division by zero, stack
/// overflow, ...) and every C++ exception raised inside it; the frames a C++
/// exception leaves are unwound with their destructors. True when the call
/// returned normally; false after a fault, with the record in `fault` when it
/// is not null. The rest of the faulting call is skipped; the caller's own
/// handlers for unguarded faults are back in place when this returns, and
/// the thread is ready for the next fault, another stack overflow included.
/// The calling thread gets a FaultStack for its lifetime if it has none.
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
