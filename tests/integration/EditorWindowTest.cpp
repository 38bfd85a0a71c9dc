// Editor windows of the GUI host in this process, with fake plug-in editors,
// on a private X server with a window manager.

#include "FakeProcessor.h"
#include "LogCapture.h"
#include "X11Probe.h"
#include "XvfbSession.h"

#include "rackrunner/chain/JuceFxEngine.h"
#include "rackrunner/editors/JuceFxGuiHost.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <regex>

using fixtures::FakeProcessor;
using fixtures::waitUntil;

namespace {

// Operation codes as queueEditorCommand() takes them. They must agree with the engine's own
// numbering, since they are passed as plain integers.
constexpr std::int32_t kOpen = 0, kClose = 1, kShow = 2, kHide = 3, kResize = 4;
// These sizes also appear as "300x200" in the log lines the tests expect, so a change here has to
// be made there too.
constexpr int kEditorWidth = 300, kEditorHeight = 200;

class EditorWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Missing programs skip the test, but a session that has them and still fails to start is
        // an error.
        if (xvfb.missingPrograms())
            GTEST_SKIP() << xvfb.error();
        ASSERT_TRUE(xvfb.ok()) << xvfb.error();
        ASSERT_TRUE(probe.ok());
        host.start();
        // The processors are made on the GUI thread, which is why the host has to be started
        // first. The call waits, so the engine's table is filled before a test body sends its
        // first command.
        host.callOnGuiThreadAndWait([this] {
            for (int i = 0; i < 3; ++i)
                processors.push_back(std::make_unique<FakeProcessor>(true, kEditorWidth, kEditorHeight));
            // The engine gets raw pointers. The fixture keeps ownership and must keep the
            // processors alive while the host can still use their editors.
            engine->useEditorProcessors({ processors[0].get(), processors[1].get(), processors[2].get() });
        });
    }

    // The host stops before the processors go, because open editors belong to them. GoogleTest
    // calls this after a skipped SetUp() too, so stop() also runs on a host that was never
    // started, and a second time after the test that stops it itself.
    void TearDown() override
    {
        host.stop();
        processors.clear();
    }

    // Just queues the operation. Callers wait for a log line or a window change before relying on
    // its effect.
    void command(std::uint32_t slot, std::int32_t op, std::int32_t width = 0, std::int32_t height = 0)
    {
        engine->queueEditorCommand(slot, op, width, height);
    }

    // Sends the rectangle as four separate fields, as the host receives them. After the first
    // complete set, changing a single field is enough to move the window.
    void anchor(std::int32_t slot, int x, int y, int w, int h)
    {
        host.setAnchorField(slot, 'x', x);
        host.setAnchorField(slot, 'y', y);
        host.setAnchorField(slot, 'w', w);
        host.setAnchorField(slot, 'h', h);
    }

    // The native windows the host created for `slot`, oldest first, from its log.
    std::vector<std::uint64_t> windowsOf(int slot) const
    {
        std::vector<std::uint64_t> found;
        // The words around the number keep slot 1 from matching slot 10, and the space after the
        // group makes the whole handle part of the match.
        std::regex line("window slot " + std::to_string(slot) + " preShow hwnd=0x([0-9a-f]+) ");
        // Needs to be a named copy: the regex iterator keeps pointing into this string while the
        // loop runs.
        std::string text = log.text();
        for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
            found.push_back(std::stoull((*it)[1].str(), nullptr, 16));
        return found;
    }

    // Opens the slot's editor and waits for its window to be on the screen.
    std::uint64_t openWindow(int slot)
    {
        // Counted before the command is sent, so that on a reopened slot the lines of earlier
        // windows are not taken for the new one.
        std::size_t before = windowsOf(slot).size();
        command(static_cast<std::uint32_t>(slot), kOpen);
        std::uint64_t window = 0;
        waitUntil([&] {
            auto windows = windowsOf(slot);
            if (windows.size() > before)
                window = windows.back();
            return window != 0 && isViewable(window);
        });
        // Zero means that no creation line was logged in time. Any other value shows that the
        // window was created, but not that it became viewable before the wait ran out.
        return window;
    }

    // Also false when the probe finds no frame for the window, so "not viewable" alone does not
    // tell a hidden window from a destroyed one. Tests that need the difference ask
    // probe.exists().
    bool isViewable(std::uint64_t window)
    {
        auto frame = probe.frame(window);
        return frame && frame->viewable;
    }

    // Compares the outer corner, including the window manager's border and title bar, because that
    // is the corner an anchor places.
    bool outerAt(std::uint64_t window, int x, int y)
    {
        auto frame = probe.frame(window);
        return frame && frame->outerX == x && frame->outerY == y;
    }

    /// Waits until the window is at (x, y) and the GUI thread has made no
    /// move of slot `slot` for longer than its slow tick (200 ms) several
    /// times over: a late answer to the window manager's first configure of
    /// a new window would otherwise count as an answer to the next drag.
    bool settledAt(std::uint64_t window, int slot, int x, int y)
    {
        const std::string resnap = "re-snap slot " + std::to_string(slot);
        return waitUntil(
            [&] {
                const int moves = log.count(resnap);
                return outerAt(window, x, y) && !waitUntil([&] { return log.count(resnap) != moves; }, 700)
                    && outerAt(window, x, y);
            },
            20000);
    }

    // Declared first, so it is constructed before the host and destroyed after it, and can capture
    // what the host writes in between.
    fixtures::LogCapture log;
    std::shared_ptr<JuceFxEngine> engine = std::make_shared<JuceFxEngine>();
    JuceFxGuiHost host { engine };
    // Declared after the host, so member destruction alone would free the processors first.
    // TearDown() has to stop the host before that.
    std::vector<std::unique_ptr<FakeProcessor>> processors;
    fixtures::XvfbSession& xvfb = fixtures::sharedXvfb(); // before the probe, which needs DISPLAY
    fixtures::X11Probe probe;
};

// Lower-case digits without "0x", the form in which the host logs its handles. 24 characters are
// enough for the 16 digits of a 64-bit value and the final zero.
std::string hex(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST_F(EditorWindows, OpeningCreatesAWindowWithoutTaskbarButtonTitledBySlot)
{
    std::uint64_t window = openWindow(2);
    ASSERT_NE(window, 0u) << log.text();
    EXPECT_EQ(probe.title(window), "FX slot 2");
    // The list must hold this one window and nothing else, which also rules out a second window
    // with the same title.
    EXPECT_TRUE(waitUntil([&] { return probe.windowsTitled("FX slot 2") == std::vector<std::uint64_t> { window }; }));
    auto frame = probe.frame(window);
    EXPECT_EQ(frame->clientWidth, kEditorWidth);
    EXPECT_EQ(frame->clientHeight, kEditorHeight);
    EXPECT_TRUE(contains(probe.atomNames(window, "_NET_WM_STATE"), "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(contains(probe.atomNames(window, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_UTILITY"));

    std::string id = hex(window);
    EXPECT_TRUE(log.contains("[JuceFxGuiHost] window slot 2 preShow hwnd=0x" + id + " exstyle=0x80\n")) << log.text();
    EXPECT_TRUE(log.contains("[JuceFxGuiHost] window slot 2 showing visible=1\n"));
    EXPECT_TRUE(
        waitUntil([&] { return log.contains("[JuceFxGuiHost] window slot 2 hwnd=0x" + id + " editor=300x200\n"); }));
    // Opening slot 2 must not create windows for its neighbours.
    EXPECT_EQ(windowsOf(0).size() + windowsOf(1).size(), 0u);
}

TEST_F(EditorWindows, AnAnchorPlacesTheWindowOnceAllFourFieldsHaveArrived)
{
    std::uint64_t window = openWindow(1);
    ASSERT_NE(window, 0u) << log.text();
    host.setAnchorField(1, 'x', 420);
    host.setAnchorField(1, 'y', 260);
    host.setAnchorField(1, 'w', 640);
    // Here the wait is expected to run out: with three of the four fields, the host has to leave
    // the window alone for the full 400 ms.
    EXPECT_FALSE(waitUntil([&] { return log.contains("anchor slot 1"); }, 400));
    EXPECT_FALSE(log.contains("anchor fields slot 1"));

    host.setAnchorField(1, 'h', 480);
    // Checked without waiting, so the line has to be written before setAnchorField() returns. The
    // move itself comes later and is polled for.
    EXPECT_TRUE(log.contains("[JuceFxGuiHost] anchor fields slot 1 rect 420,260 640x480\n"));
    ASSERT_TRUE(waitUntil([&] { return outerAt(window, 420, 260); })) << probe.describe(window) << "\n" << log.text();
    auto frame = probe.frame(window);
    // The anchor's 640x480 must not stretch the window; the client area keeps the editor's own
    // 300x200.
    EXPECT_EQ(frame->clientWidth, kEditorWidth);
    // The logged size is the outer one, with decorations. It depends on the window manager, so it
    // is read from the probe instead of being written as a constant.
    std::string placed = "[JuceFxGuiHost] anchor slot 1 -> 420,260 " + std::to_string(frame->outerWidth) + "x"
        + std::to_string(frame->outerHeight) + " (editor 300x200) hwnd=0x" + hex(window) + "\n";
    // The window can get there before the line that says so is written.
    EXPECT_TRUE(waitUntil([&] { return log.contains(placed); })) << log.text();
    EXPECT_EQ(log.count(placed), 1) << log.text();
    // The window manager's first configure of a new window can move it once.
    EXPECT_LE(log.count("re-snap"), 1) << log.text();
}

TEST_F(EditorWindows, AReopenedWindowComesUpAtTheAnchorAtOnce)
{
    anchor(0, 150, 500, 10, 10);
    std::uint64_t first = openWindow(0);
    ASSERT_TRUE(waitUntil([&] { return outerAt(first, 150, 500); })) << probe.describe(first) << "\n" << log.text();
    command(0, kClose);
    ASSERT_TRUE(waitUntil([&] { return !probe.exists(first); })) << log.text();

    std::uint64_t second = openWindow(0);
    ASSERT_NE(second, 0u);
    // Placed while it was still hidden, and never moved again.
    std::string text = log.text();
    // Both later searches start from the second window's creation, since the first window logged
    // the same placing and showing lines. A missing placing line gives npos, which is not less
    // than any position, so the comparison then fails.
    std::size_t created = text.find("window slot 0 preShow hwnd=0x" + hex(second));
    std::size_t placed = text.find("[JuceFxGuiHost] anchor slot 0 -> 150,500 ", created);
    std::size_t shown = text.find("window slot 0 showing visible=1", created);
    EXPECT_LT(placed, shown) << text;
    // A GUI thread that waits for the CPU can take a while to see it there;
    // the order above is what says it came up in place.
    EXPECT_TRUE(waitUntil([&] { return outerAt(second, 150, 500); })) << probe.describe(second) << "\n" << text;
}

TEST_F(EditorWindows, AWindowDraggedAwayGoesStraightBackUnlessMinimised)
{
    anchor(0, 300, 300, 400, 300);
    std::uint64_t window = openWindow(0);
    ASSERT_TRUE(settledAt(window, 0, 300, 300)) << probe.describe(window) << "\n" << log.text();

    // However far the window is dragged, it goes back to the anchor in one
    // move, without a stop on the other side of it.
    struct Drag {
        const char* name;
        int dx, dy;
    };
    const Drag drags[] = {
        { "far", 400, 300 },
        { "a little", 30, 20 },
        { "a little the other way", -12, -40 },
        { "along one axis", 0, 64 },
        { "far again", -250, 200 },
    };
    for (const Drag& drag : drags) {
        SCOPED_TRACE(drag.name);
        const int before = log.count("re-snap slot 0");
        // The window manager may still be busy with the new window and drop
        // a move, so the drag is repeated until one has been seen and undone.
        bool returned = false;
        for (int attempt = 0; attempt < 5 && !returned; ++attempt) {
            probe.move(window, 300 + drag.dx, 300 + drag.dy);
            returned = waitUntil([&] { return log.count("re-snap slot 0") > before; }, 1000);
        }
        ASSERT_TRUE(returned) << log.text();
        EXPECT_TRUE(waitUntil([&] { return outerAt(window, 300, 300); })) << probe.describe(window) << "\n"
                                                                          << log.text();
        // Several ticks later it has not been moved again.
        EXPECT_FALSE(waitUntil([&] { return log.count("re-snap slot 0") > before + 1; }, 400)) << log.text();
        EXPECT_EQ(log.count("[JuceFxGuiHost] re-snap slot 0 -> 300,300 "), before + 1) << log.text();
    }

    probe.minimise(window);
    ASSERT_TRUE(waitUntil([&] { return !isViewable(window); }));
    int resnaps = log.count("re-snap slot 0");
    EXPECT_FALSE(waitUntil([&] { return isViewable(window) || log.count("re-snap slot 0") != resnaps; }, 600));
}

TEST_F(EditorWindows, AWindowManagerThatReadsPositionsAsTheClientsIsAllowedFor)
{
    anchor(1, 250, 200, 400, 300);
    std::uint64_t window = openWindow(1);
    ASSERT_TRUE(settledAt(window, 1, 250, 200)) << probe.describe(window) << "\n" << log.text();
    probe.useStaticGravity(window);

    // The first move back lands off by the frame, the second one in place; a
    // later drag, small or large, goes back in one move.
    const int drags[][2] = { { 500, 400 }, { 270, 210 }, { 100, 150 } };
    const int allowed[] = { 2, 1, 1 };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int before = log.count("re-snap slot 1");
        bool moved = false;
        for (int attempt = 0; attempt < 5 && !moved; ++attempt) {
            probe.move(window, drags[i][0], drags[i][1]);
            moved = waitUntil([&] { return log.count("re-snap slot 1") > before; }, 1000);
        }
        ASSERT_TRUE(moved) << log.text();
        EXPECT_TRUE(waitUntil([&] { return outerAt(window, 250, 200); })) << probe.describe(window) << "\n"
                                                                          << log.text();
        EXPECT_FALSE(waitUntil([&] { return log.count("re-snap slot 1") > before + allowed[i]; }, 400)) << log.text();
    }
}

TEST_F(EditorWindows, ANewAnchorMovesAHiddenWindowWithoutShowingIt)
{
    anchor(0, 100, 100, 400, 300);
    std::uint64_t window = openWindow(0);
    ASSERT_TRUE(waitUntil([&] { return outerAt(window, 100, 100); })) << probe.describe(window) << "\n" << log.text();
    command(0, kHide);
    ASSERT_TRUE(waitUntil([&] { return !isViewable(window); }));

    // Only x changes. The other three fields keep their earlier values, so the expected place is
    // 640,100.
    host.setAnchorField(0, 'x', 640);
    ASSERT_TRUE(waitUntil([&] { return log.contains("[JuceFxGuiHost] anchor slot 0 -> 640,100 "); })) << log.text();
    // Moving a hidden window must not map it, so the test watches for half a second before it
    // sends Show.
    EXPECT_FALSE(waitUntil([&] { return isViewable(window); }, 500));
    EXPECT_FALSE(engine->isEditorShown(0));

    command(0, kShow);
    ASSERT_TRUE(waitUntil([&] { return isViewable(window); }));
    EXPECT_TRUE(waitUntil([&] { return outerAt(window, 640, 100); })) << probe.describe(window) << "\n" << log.text();
}

TEST_F(EditorWindows, AResizedEditorIsPlacedAgainWithItsNewSize)
{
    anchor(2, 200, 150, 400, 300);
    std::uint64_t window = openWindow(2);
    ASSERT_TRUE(waitUntil([&] { return outerAt(window, 200, 150); })) << probe.describe(window) << "\n" << log.text();

    command(2, kResize, 420, 260);
    ASSERT_TRUE(waitUntil([&] {
        auto frame = probe.frame(window);
        return frame && frame->clientWidth == 420 && frame->clientHeight == 260;
    })) << log.text();
    // A new size needs a new placing, and the log line must carry the new editor size. The corner
    // has to stay at 200,150 while the window grows from 300x200 to 420x260.
    EXPECT_TRUE(waitUntil([&] { return log.contains("(editor 420x260) hwnd=0x" + hex(window)); })) << log.text();
    EXPECT_TRUE(waitUntil([&] { return outerAt(window, 200, 150); })) << probe.describe(window) << "\n" << log.text();
}

TEST_F(EditorWindows, TheCloseButtonClosesTheEditorAndTheWindowGoes)
{
    std::uint64_t window = openWindow(1);
    ASSERT_NE(window, 0u);
    probe.pressCloseButton(window);
    // The close request has to reach the engine, which closes the slot, and the window goes as a
    // result. Destroying just the window would leave the slot open and its editor alive.
    ASSERT_TRUE(waitUntil([&] { return log.contains("[JuceFxEngine] slot 1 editor closed\n"); })) << log.text();
    EXPECT_TRUE(waitUntil([&] { return !probe.exists(window); }));
    EXPECT_FALSE(engine->isEditorOpen(1));
    EXPECT_EQ(FakeProcessor::liveEditors(), 0);
}

// Close and Open in one pump: the old editor is deleted and a new one made
// while the slot stays open. The window must not keep showing (or touching)
// the deleted editor; a new window shows the new one.
TEST_F(EditorWindows, CloseAndOpenInOnePumpGiveANewWindowForTheNewEditor)
{
    std::uint64_t first = openWindow(0);
    ASSERT_NE(first, 0u);
    // Both commands are queued from the GUI thread, so that thread cannot act on Close before Open
    // is in the queue as well. Sent from the test thread, they could fall into two separate pumps.
    host.callOnGuiThreadAndWait([this] {
        command(0, kClose);
        command(0, kOpen);
    });
    ASSERT_TRUE(waitUntil([&] { return windowsOf(0).size() == 2; })) << log.text();
    std::uint64_t second = windowsOf(0).back();
    EXPECT_NE(second, first);
    EXPECT_TRUE(waitUntil([&] { return !probe.exists(first) && isViewable(second); })) << log.text();
    auto frame = probe.frame(second);
    EXPECT_EQ(frame->clientWidth, kEditorWidth);
    // Two would mean that the old editor had leaked, zero that the new one was never made.
    EXPECT_EQ(FakeProcessor::liveEditors(), 1);
    EXPECT_TRUE(waitUntil([&] { return probe.windowsTitled("FX slot 0") == std::vector<std::uint64_t> { second }; }));
}

TEST_F(EditorWindows, WindowsGoWhenTheEditorTableIsReplaced)
{
    std::uint64_t zero = openWindow(0);
    std::uint64_t two = openWindow(2);
    ASSERT_NE(zero, 0u);
    ASSERT_NE(two, 0u);
    // Slot 0 gets the same processor again, yet its window must close too: replacing the table
    // ends every editor opened through the old one, not just those whose slots disappear.
    host.callOnGuiThreadAndWait([this] { engine->useEditorProcessors({ processors[0].get() }); });
    EXPECT_TRUE(waitUntil([&] { return !probe.exists(zero) && !probe.exists(two); })) << log.text();
    EXPECT_EQ(FakeProcessor::liveEditors(), 0);
}

TEST_F(EditorWindows, StoppingTheHostClosesEveryOpenEditorAndWindow)
{
    std::uint64_t zero = openWindow(0);
    std::uint64_t one = openWindow(1);
    ASSERT_NE(zero, 0u);
    ASSERT_NE(one, 0u);
    // The checks below do not poll. By the time stop() returns, both editors must be closed, both
    // windows gone and the GUI thread joined.
    host.stop();
    EXPECT_EQ(log.count(" editor closed\n"), 2) << log.text();
    EXPECT_TRUE(log.contains("[JuceFxGuiHost] teardown windows clear ok\n"));
    EXPECT_TRUE(log.contains("[JuceFxGuiHost] stop joined\n"));
    EXPECT_FALSE(probe.exists(zero));
    EXPECT_FALSE(probe.exists(one));
}

} // namespace
