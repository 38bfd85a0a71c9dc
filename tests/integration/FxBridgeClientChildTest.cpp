// The effect client with child programs that behave like a broken
// rackrunner: one that exits early, hangs, dies while running, ignores a stop
// or obeys it, and programs that cannot be started.
#include "platform/Clock.h"
#include "platform/SharedMemory.h"
#include "tidewell/FxBlockPump.h"
#include "tidewell/FxBridgeClient.h"

#include "FakeBridge.h"
#include "FxQuickSettings.h"
#include "WaitBounds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#ifdef _WIN32
#include "PortableEnv.h"
#endif

using namespace tidewell;
using fixtures::FakeBridge;
using fixtures::quickSettings;

namespace {

/// Child programs that behave like a broken rackrunner, as small shell scripts
/// (on Windows, the stand-in program running the given commands).
class FxBridgeClientChildTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::path(testing::TempDir())
            / ("fx-bridge-client-" + std::to_string(platform::monotonicNs()));
        std::filesystem::create_directories(folder);
    }

    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string script(const std::string& name, const std::string& body, [[maybe_unused]] const std::string& commands)
    {
#ifdef _WIN32
        return fixtures::standInProgram(folder, name, commands);
#endif
        const auto path = folder / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    }

    FxBridgeClient::Launch launchOf(const std::string& program, int readyTimeoutMs = 2000)
    {
        FxBridgeClient::Launch launch;
        launch.rackrunnerPath = program;
        launch.jobPath = (folder / "job.json").string();
        launch.logPath = (folder / "log.txt").string();
        launch.readyTimeoutMs = readyTimeoutMs;
        return launch;
    }

    std::string log() const
    {
        std::ifstream in(folder / "log.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path folder;
};

TEST_F(FxBridgeClientChildTest, ChildThatExitsEarlyIsReportedWithItsCode)
{
    FxBridgeClient client;
    ASSERT_TRUE(client.open(quickSettings()));
    const std::int64_t start = platform::monotonicNs();
    EXPECT_FALSE(
        client.launch({}, launchOf(script("exit2", "echo \"args: $*\" >&2\nexit 2", "args-to-stderr exit 2"), 10000)));
    // The exit ended the wait, not its ready timeout.
    EXPECT_LT(platform::monotonicNs() - start, fixtures::beforeTimeoutNs(10000));
    EXPECT_EQ(client.error(), FxBridgeClient::Error::childExited);
    EXPECT_EQ(client.exitCode(), 2);
    EXPECT_NE(client.errorText().find("code 2"), std::string::npos) << client.errorText();
    // The command line the bridge got, through the redirected error stream.
    const std::string expected
        = "args: --juce-fx " + (folder / "job.json").string() + " --shm " + client.shmName() + " --parent ";
    EXPECT_NE(log().find(expected), std::string::npos) << log();
}

TEST_F(FxBridgeClientChildTest, HungChildTimesOutAndIsKilled)
{
    FxBridgeClient client;
    ASSERT_TRUE(client.open(quickSettings()));
    EXPECT_FALSE(client.launch({}, launchOf(script("hang", "exec sleep 30", "sleep 30000"), 200)));
    EXPECT_EQ(client.error(), FxBridgeClient::Error::startTimeout);
    ASSERT_TRUE(client.exitCode().has_value()); // already killed and reaped
}

TEST_F(FxBridgeClientChildTest, ChildThatDiesWhileRunningEndsTheWait)
{
    FxBridgeClient client;
    auto settings = quickSettings();
    settings.timeoutMs = 20000;
    ASSERT_TRUE(client.open(settings));
    FakeBridge::Behaviour idle;
    idle.takeAudio = false;
    FakeBridge bridge(client.shmName(), idle); // answers the hand-shake for the script
    ASSERT_TRUE(client.launch({}, launchOf(script("dies", "sleep 0.3\nexit 3", "sleep 300 exit 3"))))
        << client.errorText();
    std::vector<float> l(64), r(64);
    ASSERT_TRUE(FxBlockPump(client).push(l.data(), r.data()));
    const std::int64_t start = platform::monotonicNs();
    EXPECT_FALSE(FxBlockPump(client).pull(l.data(), r.data()));
    EXPECT_LT(platform::monotonicNs() - start, fixtures::beforeTimeoutNs(settings.timeoutMs));
    EXPECT_EQ(client.error(), FxBridgeClient::Error::childExited);
    EXPECT_EQ(client.exitCode(), 3);
}

TEST_F(FxBridgeClientChildTest, StopClearsRunFlagThenKillsAChildThatIgnoresIt)
{
    FxBridgeClient client;
    ASSERT_TRUE(client.open(quickSettings()));
    auto view = platform::SharedMemory::openExisting(client.shmName(), sizeof(FxExchangeBlock));
    auto* block = static_cast<FxExchangeBlock*>(view->data());
    shared::storeRelease(block->bridgeState, 1); // the script cannot answer itself
    ASSERT_TRUE(client.launch({}, launchOf(script("deaf", "exec sleep 30", "sleep 30000"))));
    const std::int64_t start = platform::monotonicNs();
    const auto code = client.stop(200);
    const std::int64_t stopped = platform::monotonicNs() - start;
    // Killed once its stop limit ran out, not much later than a plain sleep as long.
    EXPECT_LT(stopped, fixtures::atTimeoutBoundNs(200));
    EXPECT_EQ(block->runFlag, 0u);
    EXPECT_EQ(client.error(), FxBridgeClient::Error::killed);
    EXPECT_EQ(code, 128 + 9);
}

TEST_F(FxBridgeClientChildTest, StopReturnsTheExitCodeOfAChildThatObeys)
{
    FxBridgeClient client;
    ASSERT_TRUE(client.open(quickSettings()));
    auto view = platform::SharedMemory::openExisting(client.shmName(), sizeof(FxExchangeBlock));
    shared::storeRelease(static_cast<FxExchangeBlock*>(view->data())->bridgeState, 1);
    // Stops a moment after it is asked to: the script polls a file the test writes.
    const auto flag = folder / "stop";
    ASSERT_TRUE(client.launch({},
        launchOf(script("obeys", "while [ ! -e '" + flag.string() + "' ]; do sleep 0.02; done\nexit 0",
            "wait-file " + flag.string() + " exit 0"))));
    std::ofstream(flag) << "x";
    EXPECT_EQ(client.stop(3000), 0);
    EXPECT_EQ(client.error(), FxBridgeClient::Error::none);
}

TEST_F(FxBridgeClientChildTest, LaunchFailuresAreNamed)
{
    FxBridgeClient client;
    ASSERT_TRUE(client.open(quickSettings()));
    auto launch = launchOf((folder / "no-such-program").string());
    EXPECT_FALSE(client.launch({}, launch));
    EXPECT_EQ(client.error(), FxBridgeClient::Error::launchFailed);

    launch = launchOf(script("never-run", "exit 0", "exit 0"));
    launch.jobPath = (folder / "missing" / "job.json").string();
    EXPECT_FALSE(client.launch({}, launch));
    EXPECT_EQ(client.error(), FxBridgeClient::Error::jobNotWritten);
}

} // namespace
