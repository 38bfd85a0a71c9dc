#pragma once

#include "platform/NativeWindow.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace juce {
class AudioProcessorEditor;
}
class GuiEventTimer;
class JuceFxEngine;
class PluginWindow;

/// A slot's editor anchor rectangle in screen coordinates, received field by
/// field. Valid once all four fields have arrived; it stays valid after that.
struct Anchor {
    bool hasX = false;
    bool hasY = false;
    bool hasW = false;
    bool hasH = false;
    bool valid = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0; ///< logged and counted for `valid`; does not size the window
    std::int32_t h = 0;
};

/// Data shared between the host's callers and its GUI thread. Kept alive by
/// the GUI thread as well, so a detached thread never sees freed memory.
struct GuiHostState {
    std::vector<std::unique_ptr<PluginWindow>> windows; ///< at most one per slot; GUI thread only
    std::mutex tasksMutex;
    std::condition_variable tasksDone;
    std::deque<std::function<void()>> tasks;
    std::int64_t doneCount = 0;
    std::int64_t handedCount = 0; ///< tasks handed in so far
    std::atomic<std::uint64_t> loopPasses { 0 }; ///< passes of the GUI loop; still while it is stuck
    std::mutex anchorsMutex;
    Anchor anchors[8];
    platform::WindowId ownerWindow = 0; ///< the workstation's main window once found
    std::int64_t lastOwnerLookupMs = 0;
    std::atomic<bool> quitRequested { false };
    std::atomic<bool> exited { false };
};

/// Owner of the GUI thread, which makes itself JUCE's message thread, runs
/// the tasks handed to it, and on a timer drives the editor queue and windows.
class JuceFxGuiHost {
public:
    /// `engine` stays alive at least as long as the GUI thread does.
    explicit JuceFxGuiHost(std::shared_ptr<JuceFxEngine> engine);
    ~JuceFxGuiHost();
    JuceFxGuiHost(const JuceFxGuiHost&) = delete;
    JuceFxGuiHost& operator=(const JuceFxGuiHost&) = delete;

    /// Starts the GUI thread once. Throws when the thread cannot be created.
    void start();

    /// Runs `task` on the GUI thread and waits up to `timeoutMs` for it;
    /// runs it right here when the thread is not running. False when the
    /// task has not finished in time: it then still runs, on the GUI thread,
    /// before that thread ends.
    bool callOnGuiThreadAndWait(std::function<void()> task, int timeoutMs = kTaskWaitMs);
    static constexpr int kTaskWaitMs = 10000;

    /// Waits up to `timeoutMs` until every task handed in has run; true then.
    bool waitForGuiTasks(int timeoutMs);

    /// Closes all editors and waits up to `timeoutMs` for them to be gone.
    void waitForEditorsClosed(int timeoutMs);

    /// Records one coordinate ('x', 'y', 'w' or 'h') of a slot's anchor. Any thread.
    void setAnchorField(std::int32_t slot, char field, std::int32_t value);

    /// The anchor of `slot` (0 to 7); all zero otherwise.
    Anchor anchorFor(std::int32_t slot) const;

    /// Ends the GUI thread: joined within 2 s, otherwise detached. Never
    /// waits for more than about 3 s, whatever a plug-in does on that thread.
    void stop();

    /// True once the window-system connection is gone (the X server went
    /// away): the exchange loop then stops the bridge in order, while the
    /// thread that met the loss waits for the end (at most 5 s) instead of
    /// letting the window system end the process with exit code 1.
    static bool displayLost() noexcept;

    /// True when stop had to leave the GUI thread running.
    bool detached() const noexcept { return wasDetached; }

    // The editor windows; GUI thread.

    /// Makes the windows follow the engine's editor slots: creates, shows,
    /// hides, replaces and deletes them, and places them at their anchors.
    static void syncWindows(GuiHostState& state, JuceFxEngine& engine);

    /// Makes the workstation's main window (searched at most once a second
    /// until found) the owner of the window `handle`.
    static void bindOwner(GuiHostState& state, platform::WindowId handle);

    /// Logs one line with a window's class, title, process and visibility.
    static void dumpWindow(const char* label, platform::WindowId handle);

private:
    static void guiMain(std::shared_ptr<GuiHostState> state, std::shared_ptr<JuceFxEngine> engine);
    static void checkDisplay(JuceFxEngine& engine);
    static void onDisplayLoss() noexcept;
    void waitForEditorsGone();
    static void runTasks(GuiHostState& state);
    static void runSlice(GuiHostState& state);
    static bool tasksPending(GuiHostState& state);
    static void teardown(GuiHostState& state, JuceFxEngine& engine, std::unique_ptr<GuiEventTimer> eventTimer);
    static void openWindow(
        GuiHostState& state, JuceFxEngine& engine, std::uint32_t slot, juce::AudioProcessorEditor& editor);
    static void snapToAnchors(GuiHostState& state);

    std::shared_ptr<GuiHostState> state;
    std::shared_ptr<JuceFxEngine> fxEngine;
    std::thread guiThread;
    std::atomic<bool> started { false };
    bool wasDetached = false;
};
