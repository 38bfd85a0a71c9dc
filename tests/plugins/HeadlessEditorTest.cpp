// rackrunner without an X display: a real plug-in's editor is refused with a
// log line, and the bridge goes on moving audio.

#include "BridgeRun.h"
#include "XvfbSession.h"

#include "platform/Clock.h"
#include "tidewell/FxEditorControl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <signal.h>
#include <sstream>
#include <vector>

using namespace tidewell;

using fixtures::BridgeRun;

namespace {

/// Sets DISPLAY for this process and its children, or removes it with null,
/// and puts the previous value back.
class DisplayVariable {
public:
    explicit DisplayVariable(const char* value)
    {
        if (const char* old = std::getenv("DISPLAY"))
            previous = old;
        if (value != nullptr)
            setenv("DISPLAY", value, 1);
        else
            unsetenv("DISPLAY");
    }
    ~DisplayVariable()
    {
        if (previous)
            setenv("DISPLAY", previous->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    DisplayVariable(const DisplayVariable&) = delete;
    DisplayVariable& operator=(const DisplayVariable&) = delete;

private:
    std::optional<std::string> previous;
};

using fixtures::waitFor;

/// A bridge with the SDK's again in slot 0, started, and its editor asked for.
std::unique_ptr<BridgeRun> againWithEditorAskedFor(const std::string& again)
{
    FxBridgeClient::Settings settings;
    settings.blockSize = 128;
    auto run = std::make_unique<BridgeRun>(settings);
    FxJobFile job;
    job.chain.push_back({ "vst3", again, "", false });
    EXPECT_TRUE(run->start(job)) << run->client.errorText() << "\n" << run->log();
    EXPECT_TRUE(FxEditorControl(run->client, run->jobPath()).open(0)) << run->client.errorText();
    return run;
}

TEST(HeadlessEditor, OpenIsRefusedAndAudioGoesOn)
{
    fixtures::TempHome home;
    std::string again = fixtures::sdkPlugin("again.vst3");
    if (again.empty())
        GTEST_SKIP() << "again.vst3 is not built; run scripts/build-sdk-plugins";
    // No display at all, and one that names no running server.
    for (const char* display : { static_cast<const char*>(nullptr), ":9917" }) {
        SCOPED_TRACE(display != nullptr ? display : "DISPLAY unset");
        // Without DISPLAY, JUCE tries the display :0; where a server runs
        // there, editors rightly open on it.
        if (display == nullptr && std::filesystem::exists("/tmp/.X11-unix/X0"))
            continue;
        DisplayVariable variable(display);
        auto started = againWithEditorAskedFor(again);
        ASSERT_FALSE(::testing::Test::HasFailure());
        BridgeRun& run = *started;
        const std::string refused = "[JuceFxEngine] slot 0 không có display — không mở editor\n";
        ASSERT_TRUE(waitFor([&] { return run.log().find(refused) != std::string::npos; }, 10000)) << run.log();

        auto left = fixtures::sineWave(128 * 50, 440, 48000, 0.5f);
        std::vector<float> outLeft, outRight;
        ASSERT_TRUE(run.process(left, left, outLeft, outRight)) << run.client.errorText() << "\n" << run.log();
        float peak = 0;
        for (float sample : outLeft)
            peak = std::max(peak, std::abs(sample));
        EXPECT_GT(peak, 0.1f);
        EXPECT_EQ(run.stop(), 0) << run.log();
        std::string log = run.log();
        EXPECT_NE(log.find("[JuceFxGuiHost] no display — editors are refused\n"), std::string::npos) << log;
        EXPECT_EQ(log.find(" editor open "), std::string::npos) << log;
    }
}

// The X server goes away under a bridge with an open editor: the bridge
// stops in order and ends with exit code 0, where the window system would
// end it at once with exit code 1.
TEST(HeadlessEditor, TheBridgeStopsInOrderWhenTheXServerGoesAway)
{
    fixtures::TempHome home;
    std::string again = fixtures::sdkPlugin("again.vst3");
    if (again.empty())
        GTEST_SKIP() << "again.vst3 is not built; run scripts/build-sdk-plugins";
    fixtures::XvfbSession display; // DISPLAY names it for rackrunner
    if (!display.ok())
        GTEST_SKIP() << display.error();
    auto started = againWithEditorAskedFor(again);
    ASSERT_FALSE(::testing::Test::HasFailure());
    BridgeRun& run = *started;
    ASSERT_TRUE(
        waitFor([&] { return run.log().find("[JuceFxEngine] slot 0 editor open ") != std::string::npos; }, 10000))
        << run.log();

    std::ifstream lock("/tmp/.X" + display.displayName().substr(display.displayName().find(':') + 1) + "-lock");
    long server = 0;
    lock >> server;
    ASSERT_GT(server, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(server), SIGTERM), 0);
    ASSERT_TRUE(waitFor([&] { return run.client.exitCode().has_value(); }, 10000)) << run.log();
    EXPECT_EQ(run.client.exitCode(), 0) << run.log();
    std::string log = run.log();
    EXPECT_NE(log.find("[JuceFxGuiHost] display connection lost — stopping\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[JuceFxLoop] exit processed="), std::string::npos) << log;
}

// An X server without a window manager answers some of the requests an open
// editor makes every tick with an error. Each kind is logged once, as a line
// of the bridge's log with its prefix.
TEST(HeadlessEditor, WithoutAWindowManagerEachKindOfXErrorIsLoggedOnce)
{
    fixtures::TempHome home;
    std::string again = fixtures::sdkPlugin("again.vst3");
    if (again.empty())
        GTEST_SKIP() << "again.vst3 is not built; run scripts/build-sdk-plugins";
    fixtures::XvfbSession display(fixtures::XvfbSession::WindowManager::None);
    if (!display.ok())
        GTEST_SKIP() << display.error();
    auto started = againWithEditorAskedFor(again);
    ASSERT_FALSE(::testing::Test::HasFailure());
    BridgeRun& run = *started;
    ASSERT_TRUE(
        waitFor([&] { return run.log().find("[JuceFxEngine] slot 0 editor open ") != std::string::npos; }, 10000))
        << run.log();
    // Some fifty ticks with the editor open.
    platform::sleepMs(1500);
    EXPECT_EQ(run.stop(), 0) << run.log();

    std::string log = run.log();
    std::vector<std::string> errors;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::size_t at = line.find("[x11] error ");
        if (at == std::string::npos)
            continue;
        EXPECT_EQ(line.rfind("[p=", 0), 0u) << line;
        errors.push_back(line.substr(at));
    }
    EXPECT_FALSE(errors.empty()) << log;
    std::vector<std::string> kinds = errors;
    std::sort(kinds.begin(), kinds.end());
    kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
    EXPECT_EQ(errors.size(), kinds.size()) << log;
}

} // namespace
