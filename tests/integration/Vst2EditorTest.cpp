// The VST2 editor calls of Vst2Instrument in real host windows on a private
// X server: opening, sizing, idling, closing, and faults in them.

#include "PortableEnv.h"
#include "StreamCapture.h"
#include "Vst2TestPlugin.h"
#include "XvfbSession.h"

#include "platform/HostWindow.h"
#include "synthcell/vst2/Vst2Instrument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

using fixtures::linesOf;
using fixtures::StreamCapture;
using fixtures::Vst2TestPlugin;
using testing::HasSubstr;
using testing::MatchesRegex;

namespace {

// Lower-case digits without "0x" or leading zeros (255 gives "ff"), so one result fits both the
// log's "parent=0x" text and the plug-in's "editor parent=" trace line.
std::string hex(std::uintptr_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// Restarts one character after each hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// Each test gets a host window of its own, and load() puts a test plug-in behind a fresh
// Vst2Instrument. Tests then compare two records: the log lines on the captured streams and the
// calls the plug-in traced.
class Vst2Editor : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
#ifndef _WIN32
        // One private server for the process: the host windows' display
        // connection is opened on first use and kept. (Windows needs none.)
        fixtures::XvfbSession& display = fixtures::sharedXvfb();
        // Kept rather than reported here, so that SetUp can skip each test with the reason.
        serverError = display.ok() ? "" : display.error();
#endif
    }

    void SetUp() override
    {
        // The skip returns before a window is made. TearDown still runs then, which is why it
        // checks for null.
        if (!serverError.empty())
            GTEST_SKIP() << serverError;
        window = platform::createHostWindow("SynthcellClass", "Synthcell", 800, 600);
        ASSERT_NE(window, nullptr);
    }

    void TearDown() override
    {
        // The instrument goes before the window: destroying it closes an editor that is still
        // open, and that editor lives inside the window.
        instrument.reset();
        if (window != nullptr)
            platform::destroyHostWindow(window);
    }

    // Leaves the instrument loaded and set up, with an empty trace; false if the plug-in does not
    // load.
    bool load(const std::string& name)
    {
        plugin = std::make_unique<Vst2TestPlugin>(name);
        instrument = std::make_unique<Vst2Instrument>();
        // This is the "ch=2" in the expected log lines.
        instrument->setChannel(2);
        // Takes the lines logged while loading, so a capture that a test starts afterwards holds
        // only what the editor calls print.
        StreamCapture quiet;
        if (!instrument->loadPlugin(plugin->path(), 48000.0))
            return false;
        instrument->setup(48000.0, 256);
        // Comes last, to drop the calls made by loading and setup; the tests compare whole traces.
        plugin->clearTrace();
        return true;
    }

    static inline std::string serverError;
    platform::WindowHandle window = nullptr;
    std::unique_ptr<Vst2TestPlugin> plugin;
    std::unique_ptr<Vst2Instrument> instrument;
};

} // namespace

TEST_F(Vst2Editor, OpensInTheParentWindowAndSizesIt)
{
    ASSERT_TRUE(load("vst2-recorder"));
    StreamCapture capture;
    EXPECT_TRUE(instrument->openGUI(window));
    EXPECT_TRUE(instrument->isGUIOpen());
    const std::string id = hex(reinterpret_cast<std::uintptr_t>(window));
    // The plug-in answers 0 to effEditOpen, which still counts as opened.
    EXPECT_EQ(capture.err(),
        "[Vst2Instrument] attachView CALLING effEditOpen ch=2 parent=0x" + id
            + "\n[Vst2Instrument] attachView effEditOpen returned rc=0 ch=2\n");
    EXPECT_EQ(capture.out(),
        "[Vst2Instrument] editOpen OK ch=2\n[Vst2Instrument] editor size 400x300 ch=2\n"
        "[Vst2Instrument] GUI attached ch=2\n");
    EXPECT_EQ(plugin->trace("editor"), std::vector<std::string> { "editor parent=" + id });
    // Op 14 is effEditOpen and op 13 effEditGetRect: the size is asked for only after the editor
    // has opened.
    EXPECT_EQ(plugin->trace("dispatch"),
        (std::vector<std::string> { "dispatch op=14 idx=0 value=0 opt=0", "dispatch op=13 idx=0 value=0 opt=0" }));

    // Open already: answered without asking the plug-in again.
    EXPECT_TRUE(instrument->attachView(window));
    EXPECT_EQ(plugin->trace("dispatch").size(), 2u);
}

TEST_F(Vst2Editor, IdlesAndClosesOnceAndCloseAgainIsSilent)
{
    ASSERT_TRUE(load("vst2-recorder"));
    ASSERT_TRUE(instrument->openGUI(window));
    // Drops the two calls of the opening, leaving only idle and close to compare below.
    plugin->clearTrace();
    StreamCapture capture;
    instrument->guiIdle();
    instrument->closeGUI();
    EXPECT_FALSE(instrument->isGUIOpen());
    EXPECT_EQ(capture.out(), "[Vst2Instrument] GUI closed ch=2\n");
    // With the editor closed, neither call may reach the plug-in or log anything. out() returns
    // all the text since the capture began, so the unchanged single line proves it.
    instrument->closeGUI();
    instrument->guiIdle();
    EXPECT_EQ(capture.out(), "[Vst2Instrument] GUI closed ch=2\n");
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(plugin->trace("dispatch"),
        (std::vector<std::string> { "dispatch op=19 idx=0 value=0 opt=0", "dispatch op=15 idx=0 value=0 opt=0" }));
}

TEST_F(Vst2Editor, UnloadingClosesAnOpenEditorFirst)
{
    ASSERT_TRUE(load("vst2-recorder"));
    ASSERT_TRUE(instrument->openGUI(window));
    plugin->clearTrace();
    // Destroying the instrument unloads the plug-in. The close, op 15, must come before the stop
    // sequence of ops 12, 72 and 1.
    instrument.reset();
    EXPECT_EQ(plugin->trace("dispatch"),
        (std::vector<std::string> { "dispatch op=15 idx=0 value=0 opt=0", "dispatch op=12 idx=0 value=0 opt=0",
            "dispatch op=72 idx=0 value=0 opt=0", "dispatch op=1 idx=0 value=0 opt=0" }));
}

TEST_F(Vst2Editor, RefusesPluginsWithoutEditorAndBadParents)
{
    ASSERT_TRUE(load("vst2-one-output"));
    {
        StreamCapture capture;
        EXPECT_FALSE(instrument->openGUI(window));
        // A plug-in without an editor is refused silently, while a bad parent below is logged.
        EXPECT_EQ(capture.err() + capture.out(), "");
    }
    ASSERT_TRUE(load("vst2-recorder"));
    // A null handle and a non-null value that is no window: a null check alone would let the
    // second through.
    for (platform::WindowHandle parent : { static_cast<platform::WindowHandle>(nullptr),
             reinterpret_cast<platform::WindowHandle>(static_cast<std::uintptr_t>(0x7ffffff)) }) {
        StreamCapture capture;
        EXPECT_FALSE(instrument->attachView(parent));
        EXPECT_EQ(capture.err(), "[Vst2Instrument] attachView: bad parent hwnd ch=2\n");
    }
    // Both parents were refused before any call to the plug-in.
    EXPECT_TRUE(plugin->trace("dispatch").empty());
    EXPECT_FALSE(instrument->isGUIOpen());
}

// A fault in effEditOpen gives rc=-1 and a failed open, unlike the plug-in's own answer of 0,
// which counts as opened.
TEST_F(Vst2Editor, FaultInEditOpenIsReportedAndTheNextOpenTriesAgain)
{
    ASSERT_TRUE(load("vst2-fault-editopen"));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        StreamCapture capture;
        EXPECT_FALSE(instrument->openGUI(window));
        EXPECT_FALSE(instrument->isGUIOpen());
        std::vector<std::string> lines = linesOf(capture.err());
        // Eight is the call line, the fault line, two register lines, the string line, the module,
        // at least one stack frame and the closing rc line. The assertion also guards the indexing
        // below.
        ASSERT_GE(lines.size(), 8u) << capture.err();
        EXPECT_THAT(lines[0], HasSubstr("[Vst2Instrument] attachView CALLING effEditOpen ch=2 parent=0x"));
        EXPECT_THAT(
            lines[1], MatchesRegex(R"(\[Vst2Instrument\] effEditOpen SEH code=0xc0000005 addr=0x[0-9a-f]+ ch=2)"));
        EXPECT_THAT(lines[2], MatchesRegex(R"(\[Vst2Instrument\]   rip=0x[0-9a-f]+ rsp=0x[0-9a-f]+)"));
        EXPECT_THAT(lines[3],
            MatchesRegex(R"(\[Vst2Instrument\]   rax=0x[0-9a-f]+ rbx=0x[0-9a-f]+ rcx=0x[0-9a-f]+ )"
                         R"(rdx=0x[0-9a-f]+ rsi=0x[0-9a-f]+ rdi=0x[0-9a-f]+ r8=0x[0-9a-f]+ r9=0x[0-9a-f]+)"));
        EXPECT_THAT(lines[4], MatchesRegex(R"(\[Vst2Instrument\]   rcx=str: .* \| rdx=str: .*)"));
        EXPECT_EQ(
            lines[5], std::string("[Vst2Instrument]   crash module: vst2-fault-editopen") + fixtures::kLibrarySuffix);
        EXPECT_THAT(lines[6], MatchesRegex(R"(    \[[0-9]+\] 0x[0-9a-f]+ -> .+)"));
        // The number of stack frames varies, so the closing line is taken from the end.
        EXPECT_EQ(lines.back(), "[Vst2Instrument] attachView effEditOpen returned rc=-1 ch=2");
        EXPECT_EQ(capture.out(), "");
    }
    // One call per attempt: the failed first open is not remembered as open or as refused. The
    // space after 14 keeps longer op numbers out.
    EXPECT_EQ(plugin->trace("dispatch op=14 ").size(), 2u);

    // The plug-in goes on rendering after the fault.
    instrument->noteOn(0, 60, 1.0f, 0);
    std::vector<float> left(256), right(256);
    instrument->process(left.data(), right.data(), 256);
    // Compared exactly, over all 256 frames of the left channel.
    EXPECT_EQ(left, std::vector<float>(256, 0.1f));
}

TEST_F(Vst2Editor, FaultInEditIdleIsLoggedOnEveryIdle)
{
    ASSERT_TRUE(load("vst2-fault-editidle"));
    ASSERT_TRUE(instrument->openGUI(window));
    StreamCapture capture;
    for (int pass = 0; pass < 3; ++pass)
        instrument->guiIdle();
    EXPECT_EQ(count(capture.err(), "[Vst2Instrument] guiIdle EXCEPTION ch=2\n"), 3u);
    // One line per fault and nothing else: idling recurs, and its faults bring no register or
    // stack report as those of effEditOpen do.
    EXPECT_EQ(linesOf(capture.err()).size(), 3u);
    // The faults do not close the editor, so each later idle still reaches the plug-in.
    EXPECT_TRUE(instrument->isGUIOpen());
}

// The size is queried after the editor has opened, so a fault there is reported in full but does
// not undo the open.
TEST_F(Vst2Editor, FaultInEditGetRectLeavesTheEditorOpenAtItsSize)
{
    ASSERT_TRUE(load("vst2-fault-editgetrect"));
    StreamCapture capture;
    EXPECT_TRUE(instrument->openGUI(window));
    EXPECT_TRUE(instrument->isGUIOpen());
    EXPECT_THAT(capture.err(), testing::ContainsRegex("effEditGetRect SEH code=0xc0000005 addr=0x[0-9a-f]+ ch=2\n"));
    EXPECT_THAT(capture.err(),
        HasSubstr(
            std::string("[Vst2Instrument]   crash module: vst2-fault-editgetrect") + fixtures::kLibrarySuffix + "\n"));
    // The "editor size" line of a normal opening is absent, as no size was obtained.
    EXPECT_EQ(capture.out(), "[Vst2Instrument] editOpen OK ch=2\n[Vst2Instrument] GUI attached ch=2\n");
}

TEST_F(Vst2Editor, FaultInEditCloseIsLoggedAndSkipsTheStopSequenceAtUnloading)
{
    ASSERT_TRUE(load("vst2-fault-editclose"));
    ASSERT_TRUE(instrument->openGUI(window));
    {
        StreamCapture capture;
        instrument->closeGUI();
        // The fault is logged, yet the editor counts as closed and the usual closing line still
        // appears.
        EXPECT_EQ(capture.err(), "[Vst2Instrument] closeGUI EXCEPTION ch=2\n");
        EXPECT_EQ(capture.out(), "[Vst2Instrument] GUI closed ch=2\n");
        EXPECT_FALSE(instrument->isGUIOpen());
    }
    // Opening works again after the faulted close, and gives the unloading below an open editor to
    // close.
    ASSERT_TRUE(instrument->openGUI(window));
    plugin->clearTrace();
    StreamCapture quiet;
    instrument.reset();
    // Only the faulting close, op 15, is traced. With the recorder plug-in, ops 12, 72 and 1
    // follow it; here the instrument makes no further calls into the plug-in.
    EXPECT_EQ(plugin->trace("dispatch"), std::vector<std::string> { "dispatch op=15 idx=0 value=0 opt=0" });
}
