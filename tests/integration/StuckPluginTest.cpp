// Plug-ins that keep rackrunner's GUI thread inside one of their calls, with
// our VST3 test effects: the bridge still ends soon after its parent is gone,
// and a capture that came too late is never handed out for the next one.

#include "BridgeRun.h"
#include "XvfbSession.h"

#include "common/Base64.h"
#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "tidewell/FxEditorControl.h"

#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>

using namespace tidewell;

using fixtures::BridgeRun;
using fixtures::readText;

namespace {

std::string testPlugin(const std::string& name)
{
    return std::string(TIDEWELL_VST3_TEST_PLUGIN_DIR) + "/" + name + ".vst3";
}

using fixtures::waitFor;

bool contains(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }

// The process id in rackrunner's log line prefix; 0 before the first one.
pid_t bridgePid(const std::string& log)
{
    std::smatch match;
    if (!std::regex_search(log, match, std::regex(R"(\[p=(\d+) t=)")))
        return 0;
    return static_cast<pid_t>(std::stol(match[1].str()));
}

// Reaps `pid`, a child of this process, within `timeoutMs`; its wait status.
std::optional<int> reap(pid_t pid, int timeoutMs)
{
    int status = 0;
    if (!waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs))
        return std::nullopt;
    return status;
}

// Removes the exchange block that rackrunner's start line names: its parent,
// killed, could not.
void removeBlockNamedIn(const std::string& log)
{
    std::smatch match;
    if (std::regex_search(log, match, std::regex(R"(\[JuceFxLoop\] start job=\S+ shm=(\S+) )")))
        shm_unlink(("/" + match[1].str()).c_str());
}

std::vector<std::size_t> capturedSizes(const std::string& log)
{
    std::vector<std::size_t> sizes;
    std::regex line(R"(\[JuceFxEngine\] slot 0 captured (\d+) bytes)");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        sizes.push_back(std::stoul((*it)[1].str()));
    return sizes;
}

class StuckPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (xvfb.missingPrograms())
            GTEST_SKIP() << xvfb.error();
        ASSERT_TRUE(xvfb.ok()) << xvfb.error();
    }

    fixtures::TempHome home;
    // Editors are refused without a display.
    fixtures::XvfbSession& xvfb = fixtures::sharedXvfb();
};

/// A plug-in that hangs once bridge-parent has sent its `args`; `hanging`
/// is the plug-in's own line from inside the call, `gone` the bridge's line
/// for its parent's end.
struct Hang {
    const char* plugin;
    std::vector<std::string> args;
    const char* hanging;
    const char* gone;
};

constexpr const char* kParentGone = "[JuceFxLoop] parent gone — exiting\n";
constexpr const char* kLoopStuck
    = "[JuceFxLoop] parent gone — the loop thread does not answer (stuck in a plug-in?) — exiting\n";

// Starts rackrunner under a parent of its own, waits until the plug-in hangs,
// kills the parent and follows rackrunner to its end: with nobody left to
// wait for its audio, it leaves at once, its log written.
void expectBridgeLeavesAtOnceAfterParentDies(const Hang& hang)
{
    fixtures::TempDir dir;
    std::string logPath = dir.file("rackrunner.log");
    std::string readyPath = dir.file("ready");
    std::string error;
    std::vector<std::string> args { "--rackrunner", RACKRUNNER_PATH, "--job", dir.file("job.json"), "--log", logPath,
        "--ready", readyPath, "--plugin", testPlugin(hang.plugin) };
    args.insert(args.end(), hang.args.begin(), hang.args.end());
    auto parent = platform::ChildProcess::start(BRIDGE_PARENT_PATH, args, {}, error);
    ASSERT_TRUE(parent) << error;
    ASSERT_TRUE(waitFor([&] { return contains(readText(logPath), hang.hanging); }, 30000))
        << readText(readyPath) << readText(logPath);
    pid_t bridge = bridgePid(readText(logPath));
    ASSERT_GT(bridge, 0);

    parent->kill();
    parent->waitForExit(5000);
    std::int64_t killed = platform::monotonicNs();
    auto status = reap(bridge, 10000);
    double ms = static_cast<double>(platform::monotonicNs() - killed) / 1e6;
    if (!status) {
        kill(bridge, SIGKILL);
        reap(bridge, 5000);
    }
    std::string log = readText(logPath);
    removeBlockNamedIn(log);
    ASSERT_TRUE(status) << "rackrunner still runs 10 s after its parent died\n" << log;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    // It once waited out the release and the GUI thread's 2 s; the path
    // itself takes some 50 ms at most (the release it still offers to a GUI
    // thread that can take it).
    EXPECT_LT(ms, 200.0) << log;
    EXPECT_NE(log.find(hang.gone), std::string::npos) << log;
    EXPECT_EQ(log.find("[JuceFxGuiHost] GUI thread không thoát trong 2s — detach"), std::string::npos) << log;
    EXPECT_EQ(log.find("[JuceFxLoop] release not done in 250 ms"), std::string::npos) << log;
    if (std::string(hang.gone) == kParentGone) {
        EXPECT_NE(log.find("[JuceFxLoop] exit processed=", log.find(hang.gone)), std::string::npos) << log;
    }
    EXPECT_EQ(log.back(), '\n') << "the log ends with a whole line";
}

TEST_F(StuckPlugin, TheBridgeLeavesAtOnceWhenItsParentDiesWhileAPluginCallHangs)
{
    // The orphaned rackrunner comes to this process, so its exit can be seen.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const Hang hangs[] = {
        { "vst3-hang-view", { "--send", "0", "ed.open", "0" }, "[vst3-hang-view] createView blocks 30000 ms\n",
            kParentGone },
        { "vst3-hang-state", { "--send", "0", "ed.capture", "0" }, "[vst3-hang-state] getState blocks 30000 ms\n",
            kParentGone },
        { "vst3-hang-after-50", { "--process", "400" }, "[vst3-hang-after-50] hanging in process after 50 blocks\n",
            kLoopStuck },
    };
    for (const auto& hang : hangs) {
        SCOPED_TRACE(hang.plugin);
        expectBridgeLeavesAtOnceAfterParentDies(hang);
    }
}

TEST_F(StuckPlugin, ACaptureThatCameTooLateIsNotTheAnswerToTheNextOne)
{
    BridgeRun run;
    FxJobFile job;
    job.chain.push_back({ "vst3", testPlugin("vst3-slow-state-once"), "", false });
    ASSERT_TRUE(run.start(job)) << run.client.errorText() << "\n" << run.log();
    FxEditorControl control(run.client, run.jobPath());

    // The first state call takes 4 s; the bridge gives up after 3 s, and the
    // state lands in the slot after that.
    EXPECT_FALSE(control.capture(0, 500));
    ASSERT_TRUE(waitFor(
        [&] { return contains(run.log(), "[JuceFxLoop] capture slot=0 rỗng — plugin không có state\n"); }, 10000))
        << run.log();
    ASSERT_TRUE(waitFor([&] { return capturedSizes(run.log()).size() == 1; }, 10000)) << run.log();

    auto capture = control.capture(0, 10000);
    ASSERT_TRUE(capture) << run.log();
    ASSERT_TRUE(waitFor([&] { return capturedSizes(run.log()).size() == 2; }, 10000)) << run.log();
    auto sizes = capturedSizes(run.log());
    ASSERT_NE(sizes[0], sizes[1]) << "the test effect's states differ from call to call";
    std::string state;
    ASSERT_TRUE(decodeBase64(capture->presetB64, state));
    EXPECT_EQ(state.size(), sizes[1]) << run.log();
    EXPECT_EQ(run.stop(), 0);
}

} // namespace
