// Faults that nobody guards take the process down, with the crash filter's
// line: each case runs in a child process of its own (a death test).

#include "FaultingCalls.h"

#include "platform/CrashFilter.h"
#include "platform/FaultGuard.h"
#include "platform/FaultStack.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

using fixtures::hex;
using fixtures::kStackOverflowCode;
using fixtures::overflowStack;
using fixtures::writeInvalid;

namespace {

// How a process ends that a fault nobody handles takes down.
#ifdef _WIN32
auto endedByFault(std::uint32_t code) { return testing::ExitedWithCode(static_cast<int>(code)); }
#else
auto endedByFault(std::uint32_t) { return testing::KilledBySignal(SIGSEGV); }
#endif

} // namespace

TEST(FaultGuardDeathTest, LeavesTheCrashFilterInPlaceForUnguardedFaults)
{
    EXPECT_EXIT(
        {
            platform::installCrashFilter([](std::uint32_t code, const void*) {
                std::fprintf(stderr, "crash filter code=0x%x\n", code);
                std::fflush(stderr);
            });
            if (platform::callGuarded(writeInvalid, nullptr, nullptr))
                std::exit(3);
            writeInvalid(nullptr);
        },
        endedByFault(platform::kFaultAccessViolation), "crash filter code=0xc0000005");
}

TEST(FaultGuardDeathTest, ReportsAStackOverflowOnAThreadThatHoldsAFaultStack)
{
    EXPECT_EXIT(
        {
            platform::installCrashFilter([](std::uint32_t code, const void*) {
                std::fprintf(stderr, "crash filter code=0x%x\n", code);
                std::fflush(stderr);
            });
            std::thread([] {
                platform::FaultStack room;
                overflowStack(nullptr);
            }).join();
        },
        endedByFault(kStackOverflowCode), "crash filter code=0x" + hex(kStackOverflowCode));
}
