#include "platform/CrashFilter.h"

#include "platform/FaultStack.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <ucontext.h>

namespace platform {

namespace {

CrashReporter installedReporter = nullptr;
constexpr int kSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE };

std::uint32_t windowsCodeFor(int signalNumber, int code)
{
    switch (signalNumber) {
    case SIGILL:
        return 0xc000001du;
    case SIGFPE:
        if (code == FPE_INTDIV)
            return 0xc0000094u;
        if (code == FPE_INTOVF)
            return 0xc0000095u;
        return 0xc0000090u;
    case SIGBUS:
        return 0xc0000005u;
    default:
        return 0xc0000005u;
    }
}

// The faulting instruction, as Windows reports it, rather than the data address.
const void* faultingInstruction(void* context, siginfo_t* info)
{
#if defined(__x86_64__)
    if (context != nullptr)
        return reinterpret_cast<const void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#endif
    return info != nullptr ? info->si_addr : nullptr;
}

void onFault(int signalNumber, siginfo_t* info, void* context)
{
    if (installedReporter != nullptr) {
        std::uint32_t code = info != nullptr ? windowsCodeFor(signalNumber, info->si_code) : 0;
        installedReporter(code, faultingInstruction(context, info));
    }
    // Hand the fault back to the default action, which ends the process.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

} // namespace

void installCrashFilter(CrashReporter reporter) noexcept
{
    installedReporter = reporter;
    // A write to a closed pipe or socket (a library's wake-up socket during
    // shutdown, say) reports an error instead of ending the process, as it
    // does on Windows.
    signal(SIGPIPE, SIG_IGN);
    // The installing thread's room for a stack overflow; other threads that
    // run plug-in code hold their own FaultStack.
    static FaultStack installingThreadStack;
    for (int signalNumber : kSignals) {
        struct sigaction action { };
        action.sa_sigaction = onFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
}

} // namespace platform
