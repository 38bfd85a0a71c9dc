// rackrunner's editor windows as Windows keeps them, in this process with fake
// editors: a tool window (no taskbar button) titled by its slot, whose client
// area is the editor, placed with its outer frame at the engine's anchor and
// owned by the workstation's main window.
#include "FakeProcessor.h"
#include "LogCapture.h"
#include "TestEnvironment.h"
#include "Win32WindowProbe.h"

#include "rackrunner/chain/JuceFxEngine.h"
#include "rackrunner/editors/JuceFxGuiHost.h"

#include <gtest/gtest.h>

#include <memory>

using fixtures::FakeProcessor;
using fixtures::Win32Window;
using fixtures::Win32WindowProbe;

namespace {

constexpr std::int32_t kOpen = 0;
constexpr int kEditorWidth = 300, kEditorHeight = 200;

// Bounds each single wait, not a whole test, so a test with several waits can run longer than this
// before it fails.
constexpr int kWaitMs = 10000;

/// True once `condition` holds, false after kWaitMs.
template <typename Condition> bool waitUntil(Condition condition) { return fixtures::waitFor(condition, kWaitMs); }

// The fake editors live in this process, so the probe looks at this process's own windows. The
// tests reach the windows only through queued commands, anchor fields and the captured log, and so
// have to poll for each effect.
class EditorWindowsOnWindows : public testing::Test {
protected:
    void SetUp() override
    {
        // The host has to be running before work can be handed to its GUI thread. The call waits,
        // so both processors are in place before a test body begins.
        host.start();
        host.callOnGuiThreadAndWait([this] {
            for (int i = 0; i < 2; ++i)
                processors.push_back(std::make_unique<FakeProcessor>(true, kEditorWidth, kEditorHeight));
            // The engine gets raw pointers; the fixture keeps ownership.
            engine->useEditorProcessors({ processors[0].get(), processors[1].get() });
        });
    }

    void TearDown() override
    {
        // Stop the host before the processors are freed, as the engine still holds raw pointers to
        // them.
        host.stop();
        processors.clear();
    }

    // Takes a fresh snapshot at each call and matches the whole title, so a caller can also notice
    // a duplicate window.
    std::vector<Win32Window> titled(const std::string& title) const
    {
        std::vector<Win32Window> found;
        for (const Win32Window& window : probe.windows()) {
            if (window.title == title)
                found.push_back(window);
        }
        return found;
    }

    // Opens the slot's editor and waits for its window to be visible.
    Win32Window openWindow(int slot)
    {
        engine->queueEditorCommand(static_cast<std::uint32_t>(slot), kOpen, 0, 0);
        const std::string title = "FX slot " + std::to_string(slot);
        // The result is not checked here: after a timeout the caller gets whatever window has the
        // title, or an empty one, which the tests catch by its null handle.
        waitUntil([&] { return titled(title).size() == 1 && titled(title)[0].visible; });
        std::vector<Win32Window> windows = titled(title);
        return windows.empty() ? Win32Window {} : windows[0];
    }

    fixtures::LogCapture log;
    std::shared_ptr<JuceFxEngine> engine = std::make_shared<JuceFxEngine>();
    // Built from the engine, so it must stay declared after it.
    JuceFxGuiHost host { engine };
    std::vector<std::unique_ptr<FakeProcessor>> processors;
    Win32WindowProbe probe { GetCurrentProcessId() };
};

// The workstation stand-in ("tidewell-daw.exe"), ended with the test.
class Workstation {
public:
    Workstation()
    {
        STARTUPINFOA startup {};
        startup.cb = sizeof startup;
        // The quotes keep a path with spaces together as the program name.
        std::string command = std::string("\"") + TIDEWELL_DAW_STAND_IN_PATH + "\"";
        if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
            CloseHandle(process.hThread);
        else
            process = {};
    }
    ~Workstation()
    {
        if (process.hProcess == nullptr)
            return;
        // Ask the window to close first; the process is killed only if it has not ended within 5
        // seconds.
        if (HWND window = mainWindow())
            PostMessageA(window, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process.hProcess, 5000) != WAIT_OBJECT_0)
            TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hProcess);
    }
    // A copy would close the same process handle twice.
    Workstation(const Workstation&) = delete;
    Workstation& operator=(const Workstation&) = delete;

    bool started() const { return process.hProcess != nullptr; }
    // Null until the window exists and is visible, so a test can poll this after the start.
    HWND mainWindow() const
    {
        std::vector<Win32Window> windows = Win32WindowProbe(process.dwProcessId).windowsOfClass("Tauri Window");
        return windows.empty() || !windows[0].visible ? nullptr : windows[0].handle;
    }

private:
    PROCESS_INFORMATION process {};
};

} // namespace

TEST_F(EditorWindowsOnWindows, AToolWindowAtTheAnchorAroundTheEditor)
{
    Win32Window window = openWindow(1);
    ASSERT_NE(window.handle, nullptr) << log.text();
    // Masking both bits checks two things at once: the tool window style is set and the one that
    // forces a taskbar button is not.
    EXPECT_EQ(window.exStyle & (WS_EX_TOOLWINDOW | WS_EX_APPWINDOW), WS_EX_TOOLWINDOW);
    EXPECT_EQ(window.client.right, kEditorWidth);
    EXPECT_EQ(window.client.bottom, kEditorHeight);

    host.setAnchorField(1, 'x', 420);
    host.setAnchorField(1, 'y', 260);
    // The anchor's 640 by 480 differs from the editor's 300 by 200 on purpose: the size checks
    // below expect the window to keep the editor's size.
    host.setAnchorField(1, 'w', 640);
    host.setAnchorField(1, 'h', 480);
    ASSERT_TRUE(waitUntil([&] {
        window = Win32WindowProbe::read(window.handle);
        return window.rect.left == 420 && window.rect.top == 260;
    })) << log.text();
    // Grows the client area by the window's own frame. The left and top can turn negative, hence
    // the differences below: a frame of 3 with a caption of 20 would give -3, -23, 303, 203, an
    // outer size of 306 by 226.
    RECT framed { 0, 0, kEditorWidth, kEditorHeight };
    ASSERT_TRUE(
        AdjustWindowRectEx(&framed, static_cast<DWORD>(window.style), FALSE, static_cast<DWORD>(window.exStyle)));
    EXPECT_EQ(window.width(), framed.right - framed.left);
    EXPECT_EQ(window.height(), framed.bottom - framed.top);
}

TEST_F(EditorWindowsOnWindows, ADraggedWindowGoesStraightBackToTheAnchor)
{
    Win32Window window = openWindow(0);
    ASSERT_NE(window.handle, nullptr) << log.text();
    host.setAnchorField(0, 'x', 300);
    host.setAnchorField(0, 'y', 250);
    host.setAnchorField(0, 'w', 400);
    host.setAnchorField(0, 'h', 300);
    // Reads the window anew at each poll, since a Win32Window is only a snapshot.
    auto atAnchor = [&] {
        window = Win32WindowProbe::read(window.handle);
        return window.rect.left == 300 && window.rect.top == 250;
    };
    ASSERT_TRUE(waitUntil(atAnchor)) << log.text();

    // However far it is dragged, one move takes it back, without a stop on
    // the other side of the anchor.
    const POINT drags[] = { { 30, 20 }, { -64, 0 }, { 400, 300 } };
    for (const POINT& drag : drags) {
        SCOPED_TRACE(drag.x);
        // The log keeps growing over the drags, so each one is measured from its own starting
        // count. The drags put the window at 330,270, then 236,250, then 700,550.
        const int before = log.count("re-snap slot 0");
        ASSERT_TRUE(SetWindowPos(
            window.handle, nullptr, 300 + drag.x, 250 + drag.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
        ASSERT_TRUE(waitUntil([&] { return log.count("re-snap slot 0") > before && atAnchor(); })) << log.text();
        // This wait is meant to run out: a second re-snap within 400 ms would mean the first had
        // not settled the window.
        EXPECT_FALSE(fixtures::waitFor([&] { return log.count("re-snap slot 0") > before + 1; }, 400)) << log.text();
        // Since `before` counts re-snaps to any position, equality also requires that all of them
        // so far went to exactly 300,250.
        EXPECT_EQ(log.count("[JuceFxGuiHost] re-snap slot 0 -> 300,250 "), before + 1) << log.text();
    }
}

TEST_F(EditorWindowsOnWindows, TheWorkstationsMainWindowOwnsTheEditorWindows)
{
    // A local, so it ends before TearDown stops the host.
    Workstation workstation;
    ASSERT_TRUE(workstation.started()) << GetLastError();
    ASSERT_TRUE(waitUntil([&] { return workstation.mainWindow() != nullptr; }));
    const HWND owner = workstation.mainWindow();

    // Its larger window of another class is passed over for its "Tauri Window".
    for (int slot : { 0, 1 }) {
        SCOPED_TRACE(slot);
        Win32Window window = openWindow(slot);
        ASSERT_NE(window.handle, nullptr) << log.text();
        // The owner may be set after the window becomes visible, so it is polled for separately.
        EXPECT_TRUE(waitUntil([&] { return Win32WindowProbe::read(window.handle).owner == owner; })) << log.text();
    }
    // Two windows were opened, yet the owner is logged once.
    EXPECT_EQ(log.count("M9 owner DAW main"), 1) << log.text();
}
