#include "platform/FaultGuard.h"

#include "platform/FaultStack.h"

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <signal.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE };
constexpr std::size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

// What a thread's guards write at a fault: kept off the stack, so that the
// copy of the stack holds the stack only, not the record or the registers
// around it.
struct FaultScratch {
    FaultRecord record;
    ucontext_t here {}; // the registers where a C++ exception was caught
};

// One guarded call in progress on a thread; guards may nest.
struct GuardFrame {
    sigjmp_buf jump;
    FaultScratch* scratch = nullptr;
    GuardFrame* outer = nullptr;
};

thread_local GuardFrame* activeFrame = nullptr;

// The fault handlers are process-wide while the frames are per thread: the
// first guard to start installs them, the last one to end puts the previous
// ones back. A fault on a thread without a guard goes to the previous handler.
std::mutex installMutex;
int installCount = 0;
struct sigaction previousActions[kSignalCount];

std::size_t signalIndex(int signalNumber)
{
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] == signalNumber)
            return i;
    }
    return 0;
}

std::uint32_t windowsCodeFor(int signalNumber, int code)
{
    switch (signalNumber) {
    case SIGILL:
        return kFaultIllegalInstruction;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV:
            return kFaultIntegerDivide;
        case FPE_INTOVF:
            return 0xc0000095u;
        case FPE_FLTDIV:
            return 0xc000008eu;
        case FPE_FLTOVF:
            return 0xc0000091u;
        case FPE_FLTUND:
            return 0xc0000093u;
        case FPE_FLTRES:
            return 0xc000008fu;
        default:
            return 0xc0000090u;
        }
    default:
        return kFaultAccessViolation;
    }
}

void copyRegisters(const ucontext_t& context, FaultRegisters& registers)
{
#if defined(__x86_64__)
    const greg_t* g = context.uc_mcontext.gregs;
    registers.rip = static_cast<std::uint64_t>(g[REG_RIP]);
    registers.rsp = static_cast<std::uint64_t>(g[REG_RSP]);
    registers.rax = static_cast<std::uint64_t>(g[REG_RAX]);
    registers.rbx = static_cast<std::uint64_t>(g[REG_RBX]);
    registers.rcx = static_cast<std::uint64_t>(g[REG_RCX]);
    registers.rdx = static_cast<std::uint64_t>(g[REG_RDX]);
    registers.rsi = static_cast<std::uint64_t>(g[REG_RSI]);
    registers.rdi = static_cast<std::uint64_t>(g[REG_RDI]);
    registers.r8 = static_cast<std::uint64_t>(g[REG_R8]);
    registers.r9 = static_cast<std::uint64_t>(g[REG_R9]);
#else
    (void)context;
    registers = {};
#endif
}

// The kernel copies through a pipe what it can read and reports EFAULT
// for the rest.
bool copyThroughPipe(const void* address, void* destination, std::size_t size)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    bool readable = true;
    const char* from = static_cast<const char*>(address);
    char* to = static_cast<char*>(destination);
    constexpr std::size_t kPiece = 4096;
    while (readable && size > 0) {
        std::size_t piece = size < kPiece ? size : kPiece;
        readable = write(fds[1], from, piece) == static_cast<ssize_t>(piece)
            && read(fds[0], to, piece) == static_cast<ssize_t>(piece);
        from += piece;
        to += piece;
        size -= piece;
    }
    close(fds[0]);
    close(fds[1]);
    return readable;
}

// Reading our own memory through the kernel reports a bad range as an error
// instead of a fault.
bool copyThroughKernel(const void* address, void* destination, std::size_t size)
{
    iovec local { destination, size };
    iovec remote { const_cast<void*>(address), size };
    ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got < 0 && (errno == ENOSYS || errno == EPERM))
        return copyThroughPipe(address, destination, size);
    return got == static_cast<ssize_t>(size);
}

// Up to kFaultStackWords words from `stackPointer` upwards, each read by the
// kernel, so that the copy stops at the first unreadable word instead of
// faulting. System calls only: this runs in the signal handler.
std::size_t copyStackWords(std::uint64_t stackPointer, std::uint64_t* words)
{
    if (stackPointer == 0)
        return 0;
    iovec local { words, kFaultStackWords * sizeof *words };
    iovec remote[kFaultStackWords];
    for (std::size_t i = 0; i < kFaultStackWords; ++i)
        remote[i] = { reinterpret_cast<void*>(stackPointer + i * sizeof *words), sizeof *words };
    // A read stops at the first element it cannot complete.
    ssize_t got = process_vm_readv(getpid(), &local, 1, remote, kFaultStackWords, 0);
    if (got >= 0)
        return static_cast<std::size_t>(got) / sizeof *words;
    if (errno != ENOSYS && errno != EPERM)
        return 0;
    std::size_t count = 0;
    while (count < kFaultStackWords && copyThroughPipe(remote[count].iov_base, &words[count], sizeof *words))
        ++count;
    return count;
}

// A fault on a thread that is not inside a guard: hand it to whoever
// handled it before; the default action ends the process.
void passOn(int signalNumber, siginfo_t* info, void* context)
{
    const struct sigaction& previous = previousActions[signalIndex(signalNumber)];
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signalNumber, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr) {
        previous.sa_handler(signalNumber);
        return;
    }
    // Blocked while this handler runs, so it arrives with the default action
    // as soon as the handler returns.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void onFault(int signalNumber, siginfo_t* info, void* context)
{
    GuardFrame* frame = activeFrame;
    if (frame == nullptr) {
        passOn(signalNumber, info, context);
        return;
    }
    FaultRecord& record = frame->scratch->record;
    record = FaultRecord {};
    record.code = windowsCodeFor(signalNumber, info != nullptr ? info->si_code : 0);
    if (context != nullptr)
        copyRegisters(*static_cast<ucontext_t*>(context), record.registers);
    record.address = reinterpret_cast<const void*>(record.registers.rip);
    // Now, while the faulting frames are still there: once the handler has
    // jumped back, the caller's next calls write over them.
    record.stackWords = copyStackWords(record.registers.rsp, record.stack.data());
    siglongjmp(frame->jump, 1);
}

void installHandlers()
{
    std::lock_guard lock(installMutex);
    if (installCount++ > 0)
        return;
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        struct sigaction action { };
        action.sa_sigaction = onFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(kSignals[i], &action, &previousActions[i]);
    }
}

void restoreHandlers()
{
    std::lock_guard lock(installMutex);
    if (--installCount > 0)
        return;
    for (std::size_t i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &previousActions[i], nullptr);
}

void recordException(FaultScratch& scratch)
{
    FaultRecord& record = scratch.record;
    record = FaultRecord {};
    record.code = kFaultCppException;
    if (getcontext(&scratch.here) == 0)
        copyRegisters(scratch.here, record.registers);
    record.address = reinterpret_cast<const void*>(record.registers.rip);
    record.stackWords = copyStackWords(record.registers.rsp, record.stack.data());
}

// The jump target of the fault handler. Kept apart, without objects that
// have destructors, since siglongjmp skips them.
__attribute__((noinline)) bool runFrame(GuardFrame& frame, GuardedCall call, void* context)
{
    if (sigsetjmp(frame.jump, 1) != 0)
        return false;
    try {
        call(context);
    } catch (...) {
        recordException(*frame.scratch);
        return false;
    }
    return true;
}

// This thread's scratch, made before its first guarded call. Nested guards
// share it: each takes its fault out before an outer one can fault again.
FaultScratch& threadScratch()
{
    static thread_local std::unique_ptr<FaultScratch> scratch = std::make_unique<FaultScratch>();
    return *scratch;
}

} // namespace

bool callGuarded(GuardedCall call, void* context, FaultRecord* fault) noexcept
{
    // Handlers run on it, so that a plug-in that used up the thread's stack
    // is caught too; a stack overflow is a fault like any other here, and the
    // jump back leaves the alternate stack free for the next one.
    static thread_local FaultStack faultStack;
    installHandlers();
    GuardFrame frame;
    frame.scratch = &threadScratch();
    frame.outer = activeFrame;
    activeFrame = &frame;
    bool completed = runFrame(frame, call, context);
    activeFrame = frame.outer;
    restoreHandlers();
    if (!completed && fault != nullptr)
        *fault = frame.scratch->record;
    return completed;
}

bool memoryReadable(const void* address, std::size_t size) noexcept
{
    char buffer[256];
    const char* bytes = static_cast<const char*>(address);
    if (address == nullptr)
        return false;
    while (size > 0) {
        std::size_t piece = size < sizeof buffer ? size : sizeof buffer;
        if (!copyThroughKernel(bytes, buffer, piece))
            return false;
        bytes += piece;
        size -= piece;
    }
    return true;
}

bool copyReadableMemory(const void* address, void* destination, std::size_t size) noexcept
{
    return address != nullptr && (size == 0 || copyThroughKernel(address, destination, size));
}

std::string modulePathAt(const void* address)
{
    Dl_info info {};
    if (address == nullptr || dladdr(address, &info) == 0)
        return {};
    if (info.dli_fname != nullptr && info.dli_fname[0] != '\0')
        return info.dli_fname;
    // The executable itself may be listed without a name.
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

} // namespace platform
