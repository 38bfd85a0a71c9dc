// The real rackrunner.exe with the multimedia class scheduler that accepts
// its loop thread (Wine's) and with one that refuses it (a stand-in avrt.dll
// beside a copy of the program): each result is logged as what it is, the
// process priority is raised only with the registration, and the bridge
// moves audio either way.
#include "BridgeRun.h"
#include "PortableEnv.h"
#include "TestEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <windows.h>

namespace fs = std::filesystem;

namespace {

DWORD priorityClassOf(std::uint32_t pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr)
        return 0;
    DWORD priority = GetPriorityClass(process);
    CloseHandle(process);
    return priority;
}

/// Wine takes a DLL beside the program over its own only when told so.
class NativeAvrtFirst {
public:
    NativeAvrtFirst()
    {
        const char* overrides = std::getenv("WINEDLLOVERRIDES");
        previous = overrides != nullptr ? overrides : "";
        fixtures::setEnv("WINEDLLOVERRIDES", previous.empty() ? "avrt=n,b" : previous + ";avrt=n,b");
    }
    ~NativeAvrtFirst() { fixtures::setEnv("WINEDLLOVERRIDES", previous); }

private:
    std::string previous;
};

TEST(Mmcss, ARefusedRegistrationIsLoggedWithItsErrorAndLeavesThePriorityAlone)
{
    fixtures::TempDir copies;
    fs::copy_file(RACKRUNNER_PATH, copies.path() / "rackrunner.exe");
    fs::copy_file(TIDEWELL_AVRT_STAND_IN, copies.path() / "avrt.dll");
    NativeAvrtFirst overrides;
    struct Case {
        const char* what;
        std::string program;
        std::string line;
        DWORD priority;
    };
    const Case cases[] = {
        { "refused", fixtures::utf8(copies.path() / "rackrunner.exe"), "[JuceFxLoop] MMCSS unavailable err=1060\n",
            NORMAL_PRIORITY_CLASS },
        { "accepted", RACKRUNNER_PATH, "[JuceFxLoop] MMCSS Pro Audio ok\n", HIGH_PRIORITY_CLASS },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::BridgeRun run;
        run.program = c.program;
        ASSERT_TRUE(run.start({})) << run.client.errorText() << "\n" << run.log();
        EXPECT_NE(run.log().find(c.line), std::string::npos) << run.log();
        EXPECT_EQ(priorityClassOf(run.client.child().pid), c.priority);
        std::vector<float> left(256, 0.25f), right(256, -0.5f), outLeft, outRight;
        ASSERT_TRUE(run.process(left, right, outLeft, outRight)) << run.client.errorText() << "\n" << run.log();
        EXPECT_EQ(outLeft, left);
        EXPECT_EQ(outRight, right);
        EXPECT_EQ(run.stop(), 0) << run.log();
    }
}

} // namespace
