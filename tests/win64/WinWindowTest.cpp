// synthcell's host window as Windows keeps it: made by the first OPEN_GUI for
// a VST2 editor, owned by nobody, with a taskbar button, framed so that its
// client area is the editor's; hidden by CLOSE_GUI, ended by its close box
// without ending the host, and made again by the next OPEN_GUI. With a VST3
// editor it exists, hidden, from the start, framed around the editor.
#include "SynthTestFixture.h"
#include "Vst2TestPlugin.h"
#include "Win32WindowProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>

using namespace synthtest;
using fixtures::Win32Window;
using fixtures::Win32WindowProbe;

namespace {

constexpr const char* kHostClass = "SynthcellClass";
constexpr LONG_PTR kOverlapped = WS_OVERLAPPEDWINDOW;

std::string hex(HWND handle)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle)));
    return text;
}

class SynthHostWindow : public testing::Test {
protected:
    void startWith(const std::string& plugin, tidewell::PluginFormat format)
    {
        run = std::make_unique<SynthRun>(plugin);
        run->settings.format = format;
        run->settings.channel = 5;
        // The VST2 test plug-ins trace the parent window they are given.
        fixtures::setEnv("TIDEWELL_VST2_TRACE", run->dir.file("plugin.trace"));
        ASSERT_TRUE(run->start()) << run->client.errorText() << "\n" << run->err();
        probe = std::make_unique<Win32WindowProbe>(run->client.pid());
    }

    std::vector<Win32Window> hostWindows() const { return probe->windowsOfClass(kHostClass); }

    // Hands blocks back (synthcell runs on) until the host windows satisfy `condition`.
    bool waitForWindows(const std::function<bool(const std::vector<Win32Window>&)>& condition)
    {
        return waitUntil([&] {
            run->drainBlock();
            return condition(hostWindows());
        });
    }

    // Sends one command and waits until synthcell has carried it out (it
    // clears the count after acting on the records).
    bool send(std::uint32_t command)
    {
        const std::uint32_t commands[] = { command };
        if (!run->client.sendCommands(commands))
            return false;
        return waitUntil([&] {
            run->drainBlock();
            return std::atomic_ref(run->block().commandCount).load(std::memory_order_acquire) == 0;
        });
    }

    std::unique_ptr<SynthRun> run;
    std::unique_ptr<Win32WindowProbe> probe;
};

// The client area is the editor's size, and the outer size adds the frame
// that AdjustWindowRect gives for the window's style.
void expectFramedEditor(const Win32Window& window, int width, int height)
{
    EXPECT_EQ(window.client.right, width);
    EXPECT_EQ(window.client.bottom, height);
    RECT framed { 0, 0, width, height };
    ASSERT_TRUE(AdjustWindowRect(&framed, static_cast<DWORD>(window.style), FALSE));
    EXPECT_EQ(window.width(), framed.right - framed.left);
    EXPECT_EQ(window.height(), framed.bottom - framed.top);
}

bool oneShown(const std::vector<Win32Window>& windows) { return windows.size() == 1 && windows[0].visible; }
bool oneHidden(const std::vector<Win32Window>& windows) { return windows.size() == 1 && !windows[0].visible; }
bool none(const std::vector<Win32Window>& windows) { return windows.empty(); }

} // namespace

TEST_F(SynthHostWindow, Vst2EditorWindowIsMadeByOpenGuiAndFitsTheEditor)
{
    startWith(fixtures::Vst2TestPlugin::pathOf("vst2-recorder"), tidewell::PluginFormat::vst2);
    ASSERT_TRUE(run->takeBlock().has_value()) << run->err();
    EXPECT_TRUE(hostWindows().empty()) << "a VST2 host has no window before OPEN_GUI";

    ASSERT_TRUE(send(Block::kOpenGui));
    ASSERT_TRUE(waitForWindows(oneShown)) << run->out() << run->err();
    const Win32Window window = hostWindows().front();
    EXPECT_EQ(window.title, "Synthcell");
    EXPECT_EQ(window.style & kOverlapped, kOverlapped);
    // An application window of its own: no owner, a taskbar button, not
    // left topmost by the raise.
    EXPECT_EQ(window.owner, nullptr);
    EXPECT_EQ(window.exStyle & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST), 0);
    // At the origin, the frame for its style around the editor (400 x 300).
    EXPECT_EQ(window.rect.left, 0);
    EXPECT_EQ(window.rect.top, 0);
    expectFramedEditor(window, 400, 300);
    EXPECT_NE(fixtures::readOutput(run->dir.file("plugin.trace")).find("editor parent=" + hex(window.handle)),
        std::string::npos);
    EXPECT_EQ(run->client.stop(10000), 0);
}

TEST_F(SynthHostWindow, Vst2HostWindowThroughCommandsAndTheCloseBox)
{
    startWith(fixtures::Vst2TestPlugin::pathOf("vst2-recorder"), tidewell::PluginFormat::vst2);
    ASSERT_TRUE(send(Block::kOpenGui));
    ASSERT_TRUE(waitForWindows(oneShown)) << run->err();
    HWND previous = hostWindows().front().handle;

    enum class Action { CloseGui, OpenGui, CloseBox };
    struct Step {
        const char* what;
        Action action;
        bool (*expected)(const std::vector<Win32Window>&);
        bool sameWindow;
    };
    const Step steps[] = {
        { "CLOSE_GUI hides the window and keeps it", Action::CloseGui, oneHidden, true },
        { "OPEN_GUI shows the same window again", Action::OpenGui, oneShown, true },
        { "the close box ends the window", Action::CloseBox, none, false },
        { "OPEN_GUI makes a new window", Action::OpenGui, oneShown, false },
        { "a second OPEN_GUI leaves it as it is", Action::OpenGui, oneShown, true },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.action == Action::CloseBox)
            ASSERT_TRUE(PostMessageA(previous, WM_CLOSE, 0, 0));
        else
            ASSERT_TRUE(send(step.action == Action::OpenGui ? Block::kOpenGui : Block::kCloseGui));
        ASSERT_TRUE(waitForWindows(step.expected)) << run->out() << run->err();
        EXPECT_FALSE(run->client.exitCode().has_value());
        if (hostWindows().empty()) {
            EXPECT_FALSE(IsWindow(previous));
            continue;
        }
        const Win32Window window = hostWindows().front();
        if (step.sameWindow) {
            EXPECT_EQ(window.handle, previous);
        }
        expectFramedEditor(window, 400, 300);
        previous = window.handle;
    }
    // The editor was opened three times: twice in the first window, once in the new one.
    const std::string trace = fixtures::readOutput(run->dir.file("plugin.trace"));
    std::size_t opens = 0;
    for (std::size_t at = trace.find("editor parent="); at != std::string::npos;
         at = trace.find("editor parent=", at + 1))
        ++opens;
    EXPECT_EQ(opens, 3u) << trace;
    EXPECT_EQ(run->client.stop(10000), 0);
}

TEST_F(SynthHostWindow, Vst3EditorIsFramedInAHiddenWindowFromTheStart)
{
    if (synthBundle().empty())
        GTEST_SKIP() << "noteexpressionsynth.vst3 not built";
    startWith(synthBundle(), tidewell::PluginFormat::vst3);
    ASSERT_TRUE(run->waitForOut("[synthcell] openGUI=")) << run->out();
    ASSERT_NE(run->out().find("[synthcell] openGUI=1"), std::string::npos) << run->out() << run->err();
    ASSERT_TRUE(waitForWindows(oneHidden)) << run->out();
    const Win32Window window = hostWindows().front();
    EXPECT_EQ(window.owner, nullptr);
    EXPECT_EQ(window.exStyle & WS_EX_TOOLWINDOW, 0);

    // The frame for the window's style goes around the editor's own window.
    std::vector<Win32Window> children = Win32WindowProbe::childrenOf(window.handle);
    ASSERT_FALSE(children.empty());
    EXPECT_GT(children.front().width(), 100);
    expectFramedEditor(window, children.front().width(), children.front().height());
    EXPECT_EQ(run->client.stop(10000), 0);
}
