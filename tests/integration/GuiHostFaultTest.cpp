// Plug-in code on the GUI thread (editors, prepare, release) that overflows
// its stack ends the bridge with the crash line, as a fault on the main
// thread does: the GUI thread has room of its own for the crash filter.
#include "rackrunner/chain/JuceFxEngine.h"
#include "rackrunner/editors/JuceFxGuiHost.h"
#include "rackrunner/shell/CrashReport.h"

#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

volatile int sink = 0;

// The recursion never ends: it is the stack overflow under test.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int recurse(int depth)
{
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    return recurse(depth + 1) + pad[0];
}
#pragma GCC diagnostic pop

// How the process ends, and the code its crash line names: Windows has a code
// of its own for a stack overflow, a POSIX system shows an access violation.
#ifdef _WIN32
const auto kEnded = testing::ExitedWithCode(static_cast<int>(0xc00000fd));
constexpr const char* kCode = "0xc00000fd";
#else
const auto kEnded = testing::KilledBySignal(SIGSEGV);
constexpr const char* kCode = "0xc0000005";
#endif

TEST(GuiHostFaultDeathTest, AStackOverflowOnTheGuiThreadGetsTheCrashLine)
{
    // The host's threads make a forked child unsafe; the child runs anew.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            installRackrunnerCrashFilter();
            auto engine = std::make_shared<JuceFxEngine>();
            JuceFxGuiHost host(engine);
            host.start();
            host.callOnGuiThreadAndWait([] { sink = recurse(0); }, 10000);
        },
        kEnded, std::string(R"(\[CRASH\] rackrunner exception code=)") + kCode + " addr=0x[0-9A-F]+");
}

} // namespace
