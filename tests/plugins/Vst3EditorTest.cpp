// Vst3Instrument's editor in this process, in a host window on a private X
// server with a window manager: the SDK's Note Expression Synth and
// hostchecker, both with VSTGUI editors.
#include "synthcell/vst3/HostRunLoop.h"
#include "synthcell/vst3/Vst3Instrument.h"

#include "StreamCapture.h"
#include "TestEnvironment.h"
#include "WindowManagerNudge.h"
#include "X11Probe.h"
#include "XvfbSession.h"
#include "common/Base64.h"
#include "platform/Clock.h"
#include "platform/EventSources.h"
#include "platform/HostWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr double kSampleRate = 48000.0;
constexpr std::uint32_t kBlock = 256;
// The host window starts at this size. The first test takes a client width other than 800 as proof
// that the window followed the editor, so the width must differ from the plug-in editor's own.
constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 600;
// A drawn VSTGUI editor has many more; an empty window has one.
constexpr std::size_t kDrawnColours = 16;
constexpr std::int64_t kNudgeNs = 500'000'000;

// NativeWindow is a pointer-like handle while the probe wants an integer id, so the value goes
// through uintptr_t, which holds a pointer without loss.
std::uint64_t windowId(NativeWindow window) { return reinterpret_cast<std::uintptr_t>(window); }

// googletest builds a new fixture object for each test, so the probe, instrument and window start
// afresh, while the X server session is shared. A test calls load() first, then opens the editor,
// and serves the event loop whenever it waits for something to appear.
class Vst3Editor : public testing::Test {
protected:
    void SetUp() override
    {
        // Without an X server the test is skipped, not failed. The skip leaves SetUp at once, but
        // TearDown still runs, so it has to cope with a null instrument and window.
        fixtures::XvfbSession& xvfb = fixtures::sharedXvfb();
        if (!xvfb.ok())
            GTEST_SKIP() << xvfb.error();
        probe = std::make_unique<fixtures::X11Probe>();
        ASSERT_TRUE(probe->ok());
    }

    void TearDown() override
    {
        // The instrument goes before the window, so an editor that a test left open is gone before
        // the window it was attached to.
        instrument.reset();
        if (window != nullptr)
            platform::destroyHostWindow(window);
    }

    bool load(const std::string& bundleName)
    {
        // A bundle that was not built ends load() before an instrument or window exists. The path
        // is kept because a test later looks for it in the log.
        bundle = fixtures::sdkPlugin(bundleName);
        if (bundle.empty())
            return false;
        instrument = std::make_unique<Vst3Instrument>();
        instrument->setChannel(1);
        instrument->setup(kSampleRate, kBlock);
        window = platform::createHostWindow("SynthcellClass", "Synthcell", kWindowWidth, kWindowHeight);
        return instrument->loadPlugin(bundle, kSampleRate) && window != nullptr;
    }

    // Runs the host's side of the event loop, as the main loop does, until
    // `condition` holds or `timeoutMs` has passed. The window manager is
    // nudged now and then (see nudgeWindowManager).
    bool serveUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        // The limits use the monotonic clock, so a change of the system time cannot shorten or
        // stretch a wait. The timeout is widened before it is multiplied: 10000 ms is
        // 10,000,000,000 ns, too much for 32 bits.
        const std::int64_t start = platform::monotonicNs();
        const std::int64_t deadline = start + std::int64_t { timeoutMs } * 1'000'000;
        std::int64_t nextNudge = start + kNudgeNs;
        for (;;) {
            platform::pumpHostMessages();
            platform::serveEventSources();
            // The condition is tested after a round of events and before the deadline, so at least
            // one round is served even with a timeout of 0, and a success in the last round still
            // counts.
            if (condition())
                return true;
            const std::int64_t now = platform::monotonicNs();
            if (now >= deadline)
                return false;
            if (now >= nextNudge) {
                fixtures::nudgeWindowManager();
                // The next nudge is counted from now and not from the previous due time, so a slow
                // round is not followed by a burst of nudges.
                nextNudge = now + kNudgeNs;
            }
            platform::sleepMs(5);
        }
    }

    void serveFor(int ms)
    {
        // The condition never holds, so running into the timeout is the normal end here and the
        // result is ignored.
        serveUntil([] { return false; }, ms);
    }

    // A window the probe cannot read gives a default frame, so the polling conditions need not
    // handle an empty optional.
    fixtures::WindowFrame frame() { return probe->frame(windowId(window)).value_or(fixtures::WindowFrame {}); }

    // Shows the window and waits until the editor has drawn into it.
    void showAndWaitForDrawing()
    {
        platform::showHostWindow(window);
        // A failed ASSERT returns from this helper only; the calling test carries on after the
        // call with the failure recorded. The colours are counted only once the window is
        // viewable.
        ASSERT_TRUE(serveUntil([&] { return frame().viewable; }));
        EXPECT_TRUE(serveUntil([&] { return probe->distinctColours(windowId(window)) >= kDrawnColours; }))
            << probe->distinctColours(windowId(window)) << " colours in the window";
    }

    std::unique_ptr<fixtures::X11Probe> probe;
    std::string bundle;
    std::unique_ptr<Vst3Instrument> instrument;
    // Owned by the fixture as a plain handle and null until load() has created it; TearDown
    // destroys it.
    NativeWindow window = nullptr;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in. Inside
// load() it would leave only load(), and the test body would go on without a plug-in.
#define LOAD_OR_SKIP(name)                                                                                             \
    if (!load(name))                                                                                                   \
    GTEST_SKIP() << name " not built (run scripts/build-sdk-plugins), or no host window"

std::size_t countOf(const std::string& text, const std::string& needle)
{
    // The search resumes one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

} // namespace

TEST_F(Vst3Editor, EditorFillsTheClientAreaAndDrawsThroughTheRunLoop)
{
    LOAD_OR_SKIP("noteexpressionsynth.vst3");
    ASSERT_TRUE(instrument->openGUI(window));
    EXPECT_TRUE(instrument->isGUIOpen());
    EXPECT_GT(HostRunLoop::registrations(), 0u) << "the editor registered nothing with the run loop";

    showAndWaitForDrawing();
    const fixtures::WindowFrame shown = frame();
    EXPECT_NE(shown.clientWidth, kWindowWidth); // the window took the editor's size
    EXPECT_GT(shown.clientWidth, 100);
    EXPECT_GT(shown.clientHeight, 100);
    // The window manager puts its frame around that client area.
    EXPECT_GT(shown.outerHeight, shown.clientHeight);

    instrument->closeGUI();
    EXPECT_FALSE(instrument->isGUIOpen());
    // The count is asked of the class, not of this instrument, so the test also relies on earlier
    // tests having closed their editors.
    EXPECT_EQ(HostRunLoop::registrations(), 0u) << "the closed editor left handlers behind";
}

TEST_F(Vst3Editor, FirstOpenUsesTheLoadedInstance)
{
    LOAD_OR_SKIP("noteexpressionsynth.vst3");
    // The capture starts after LOAD_OR_SKIP, so the message of the first load is not in it and any
    // "loaded" line must come from openGUI.
    fixtures::StreamCapture streams;
    ASSERT_TRUE(instrument->openGUI(window));
    EXPECT_EQ(streams.out().find("[Vst3Instrument] loaded "), std::string::npos);
    EXPECT_EQ(streams.out().find("state captured"), std::string::npos);
}

TEST_F(Vst3Editor, ReopenedEditorGetsAFreshInstanceWithTheOldState)
{
    LOAD_OR_SKIP("noteexpressionsynth.vst3");
    ASSERT_TRUE(instrument->openGUI(window));
    instrument->closeGUI();
    instrument->captureState();
    const std::string before = instrument->getSerializedState();
    // Two empty states would compare equal further down and prove nothing, so the test needs a
    // real state here.
    ASSERT_FALSE(before.empty());

    // Declared outside the block so that the text outlives the capture, which ends with the block.
    std::string out;
    {
        fixtures::StreamCapture streams;
        ASSERT_TRUE(instrument->openGUI(window));
        out = streams.out();
    }
    EXPECT_TRUE(instrument->isGUIOpen());
    EXPECT_EQ(countOf(out, "[Vst3Instrument] loaded "), 1u) << out;
    // The offsets in the log give the order: old state captured, plug-in loaded again, state
    // restored. A missing "loaded" line would be npos, the largest size_t, and fail the second
    // comparison. The channel is the 1 set in load().
    const std::size_t captured = out.find("[Vst3Instrument] state captured ch=1 component=");
    const std::size_t loaded = out.find("[Vst3Instrument] loaded " + bundle);
    const std::size_t restored = out.find("[Vst3Instrument] state restored ch=1 component=");
    ASSERT_NE(captured, std::string::npos) << out;
    ASSERT_NE(restored, std::string::npos) << out;
    EXPECT_LT(captured, loaded);
    EXPECT_LT(loaded, restored);

    instrument->captureState();
    EXPECT_EQ(instrument->getSerializedState(), before);
    showAndWaitForDrawing();

    // Opening while open does not reload; the new view takes the old one's
    // place, which leaves its window and the run loop first.
    const std::size_t registrations = HostRunLoop::registrations();
    {
        fixtures::StreamCapture again;
        EXPECT_TRUE(instrument->openGUI(window));
        EXPECT_EQ(again.out().find("[Vst3Instrument] loaded "), std::string::npos);
    }
    // Handlers left by the replaced view would add to those of the new one, so an unchanged count
    // shows that they were removed.
    EXPECT_EQ(HostRunLoop::registrations(), registrations);
    EXPECT_TRUE(serveUntil([&] { return probe->distinctColours(windowId(window)) >= kDrawnColours; }));
}

TEST_F(Vst3Editor, EditorsResizeRequestResizesTheWindow)
{
    LOAD_OR_SKIP("hostchecker.vst3");
    ASSERT_TRUE(instrument->openGUI(window));
    showAndWaitForDrawing();
    // Taken after drawing, so it holds the size the editor gave the window and not the initial 800
    // by 600.
    const fixtures::WindowFrame before = frame();

    // hostchecker's controller state carries its editor's zoom: version 2,
    // height, width, zoom factor, "can resize". At 1.5 the editor asks its
    // frame for a bigger view.
    std::string controller;
    // The fields are appended one by one as raw bytes in the machine's own order, 4 + 4 + 4 + 8 +
    // 1 = 21 in all. Copying a struct instead would bring in alignment padding.
    auto append = [&](const void* data, std::size_t size) { controller.append(static_cast<const char*>(data), size); };
    const std::uint32_t version = 2;
    const auto height = static_cast<std::uint32_t>(before.clientHeight);
    const auto width = static_cast<std::uint32_t>(before.clientWidth);
    const double zoom = 1.5;
    const bool canResize = true;
    append(&version, 4);
    append(&height, 4);
    append(&width, 4);
    append(&zoom, 8);
    append(&canResize, 1);
    std::string bytes(4, '\0'); // no component state
    const auto length = static_cast<std::uint32_t>(controller.size());
    // The length goes high byte first, unlike the fields inside the controller state: 21 becomes
    // 00 00 00 15 in hexadecimal.
    bytes += std::string { char(length >> 24), char(length >> 16), char(length >> 8), char(length) };
    bytes += controller;
    instrument->loadSerializedState(base64Encode(bytes));

    // Only the width is polled. Two pixels of slack allow for rounding: a width of 501 gives
    // 751.5, rounded to 752, and 750 to 754 is accepted.
    auto grown = [&] { return std::abs(frame().clientWidth - int(std::lround(before.clientWidth * zoom))) <= 2; };
    EXPECT_TRUE(serveUntil(grown)) << "client " << frame().clientWidth << "x" << frame().clientHeight << ", was "
                                   << before.clientWidth << "x" << before.clientHeight;
    EXPECT_NEAR(frame().clientHeight, before.clientHeight * zoom, 2.0);
    EXPECT_TRUE(serveUntil([&] { return probe->distinctColours(windowId(window)) >= kDrawnColours; }));
}
