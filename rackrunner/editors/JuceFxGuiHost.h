#pragma once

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
class DocumentWindow;
}
class JuceFxEngine;

/// An editor anchor rectangle in screen coordinates; all zero means none.
struct Anchor {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
};

/// Data shared between the host's callers and its GUI thread. Kept alive by
/// the GUI thread as well, so a detached thread never sees freed memory.
struct GuiHostState {
    std::vector<std::unique_ptr<juce::DocumentWindow>> windows;
    std::mutex tasksMutex;
    std::condition_variable tasksDone;
    std::deque<std::function<void()>> tasks;
    std::int64_t doneCount = 0;
    std::mutex anchorsMutex;
    Anchor anchors[8];
    void* ownerWindow = nullptr;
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

    /// Runs `task` on the GUI thread and returns when it has run; runs it
    /// right here when the thread is not running.
    void callOnGuiThreadAndWait(std::function<void()> task);

    /// Closes all editors and waits up to `timeoutMs` for them to be gone.
    void waitForEditorsClosed(int timeoutMs);

    /// Records one coordinate ('x', 'y', 'w' or 'h') of a slot's anchor. Any thread.
    void setAnchorField(std::int32_t slot, char field, std::int32_t value);

    /// The anchor of `slot` (0 to 7); all zero otherwise.
    Anchor anchorFor(std::int32_t slot) const;

    /// Ends the GUI thread: joined within 2 s, otherwise detached.
    void stop();

    /// True when stop had to leave the GUI thread running.
    bool detached() const noexcept { return wasDetached; }

private:
    static void guiMain(std::shared_ptr<GuiHostState> state, std::shared_ptr<JuceFxEngine> engine);
    static void runTasks(GuiHostState& state);
    static void syncWindows(GuiHostState& state, JuceFxEngine& engine);
    static void teardown(GuiHostState& state, JuceFxEngine& engine);

    std::shared_ptr<GuiHostState> state;
    std::shared_ptr<JuceFxEngine> fxEngine;
    std::thread guiThread;
    std::atomic<bool> started { false };
    bool wasDetached = false;
};
