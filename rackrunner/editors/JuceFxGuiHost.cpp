/*
 * Runs a dedicated thread as JUCE's message thread and keeps the editor windows in step with the
 * engine's slots. Other threads reach it through a task queue, an anchor table with its own mutex,
 * and atomic flags, held in a state object the thread co-owns. The loop runs queued tasks,
 * dispatches messages for about 10 ms and, at longer intervals, pumps editor commands and then
 * syncs the windows. Stopping asks for the editors to close while the loop still turns, and only
 * then requests the quit that leads to teardown.
 */
#include "rackrunner/editors/JuceFxGuiHost.h"

#include "rackrunner/chain/JuceFxEngine.h"
#include "rackrunner/editors/DawLookup.h"
#include "rackrunner/editors/GuiEventTimer.h"
#include "rackrunner/editors/HexText.h"
#include "rackrunner/editors/PluginWindow.h"

#include "platform/Clock.h"
#include "platform/DisplayLoss.h"
#include "platform/FaultStack.h"
#include "platform/GuiEventPump.h"
#include "platform/GuiToolkit.h"
#include "platform/ProcessExit.h"
#include "platform/Scheduling.h"

#include <cstdlib>
#include <iostream>
#include <juce_gui_basics/juce_gui_basics.h>

namespace {

std::atomic<std::int32_t> tickCounter { 0 };

std::int64_t nowMs() { return platform::monotonicNs() / 1'000'000; }

// Must equal the size of GuiHostState::anchors, because this bound keeps slot indexes inside that
// array. A slot from 8 up can still have a window, but no anchor.
constexpr std::int32_t kAnchorSlots = 8;
constexpr std::int64_t kOwnerLookupIntervalMs = 1000;
constexpr int kDisplayLossStepMs = 10;
constexpr int kDisplayLossWaitSteps = 500;

// Set in onDisplayLoss and cleared nowhere, so a lost display stays lost for the rest of the
// process.
std::atomic<bool> displayGone { false };
constexpr std::size_t kDumpClassChars = 128;
constexpr std::size_t kDumpTitleChars = 256;
constexpr std::int64_t kStuckLoopMs = 200;

// A copy, so no window is moved while the control thread waits for the lock.
Anchor anchorOf(GuiHostState& state, std::int32_t slot)
{
    if (slot < 0 || slot >= kAnchorSlots)
        return {};
    std::lock_guard guard(state.anchorsMutex);
    return state.anchors[slot];
}

// Null when the slot has no window. The pointer is good only until `windows` drops that entry.
PluginWindow* windowFor(GuiHostState& state, std::uint32_t slot)
{
    for (auto& window : state.windows) {
        if (static_cast<std::uint32_t>(window->slot) == slot)
            return window.get();
    }
    return nullptr;
}

// Takes the window off the taskbar: of the app-window and tool-window bits,
// exactly the tool-window bit is to be set.
void hideFromTaskbar(platform::WindowId handle)
{
    constexpr std::uint32_t both = platform::kExStyleAppWindow | platform::kExStyleToolWindow;
    std::uint32_t style = platform::windowExtendedStyle(handle);
    // A style with only the tool-window bit of the two is left alone. With the app-window bit set,
    // that bit is cleared and the tool-window bit added; the other style bits keep their values.
    if ((style & both) != platform::kExStyleToolWindow)
        platform::setWindowExtendedStyle(handle, (style & ~platform::kExStyleAppWindow) | platform::kExStyleToolWindow);
}

} // namespace

JuceFxGuiHost::JuceFxGuiHost(std::shared_ptr<JuceFxEngine> engine)
    : state(std::make_shared<GuiHostState>())
    , fxEngine(std::move(engine))
{ }

JuceFxGuiHost::~JuceFxGuiHost() { stop(); }

void JuceFxGuiHost::start()
{
    // The exchange lets just one of several callers create the thread. The flags are reset before
    // the thread exists, since guiMain tests quitRequested as it enters its loop.
    if (started.exchange(true))
        return;
    state->quitRequested = false;
    state->exited = false;
    guiThread = std::thread(&JuceFxGuiHost::guiMain, state, fxEngine);
}

// Call it from a thread other than the GUI thread: that thread is the one that empties the queue,
// so waiting there would only run into the timeout. Without a running loop the task runs
// synchronously on the caller's thread, and `timeoutMs` plays no part.
bool JuceFxGuiHost::callOnGuiThreadAndWait(std::function<void()> task, int timeoutMs)
{
    if (!started || state->quitRequested || state->exited) {
        task();
        return true;
    }
    std::unique_lock lock(state->tasksMutex);
    state->tasks.push_back(std::move(task));
    // Tasks run in the order they were queued, so a count is enough to recognise this one. If 4
    // were handed in before, this is number 5, and it has finished once doneCount reaches 5.
    std::int64_t handed = ++state->handedCount;
    juce::MessageManager::callAsync([] {}); // ends the GUI thread's wait for events
    return state->tasksDone.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [&] { return state->doneCount >= handed; });
}

bool JuceFxGuiHost::waitForGuiTasks(int timeoutMs)
{
    std::unique_lock lock(state->tasksMutex);
    // Reads handedCount afresh at each check, so tasks handed in during the wait prolong it. With
    // nothing outstanding it returns true at once.
    return state->tasksDone.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [&] { return state->doneCount >= state->handedCount; });
}

// The GUI loop does the closing, so this must not block that loop's own thread. A timeout is not
// reported; a caller that needs to know has to ask the engine.
void JuceFxGuiHost::waitForEditorsClosed(int timeoutMs)
{
    if (!started)
        return;
    fxEngine->closeAllEditors();
    std::int64_t begin = nowMs();
    while (fxEngine->anyEditorOpen()) {
        if (nowMs() - begin >= timeoutMs)
            return;
        platform::sleepMs(5);
    }
}

void JuceFxGuiHost::setAnchorField(std::int32_t slot, char field, std::int32_t value)
{
    if (slot < 0 || slot >= kAnchorSlots)
        return;
    std::lock_guard guard(state->anchorsMutex);
    Anchor& anchor = state->anchors[slot];
    switch (field) {
    case 'x':
        anchor.x = value;
        anchor.hasX = true;
        break;
    case 'y':
        anchor.y = value;
        anchor.hasY = true;
        break;
    case 'w':
        anchor.w = value;
        anchor.hasW = true;
        break;
    case 'h':
        anchor.h = value;
        anchor.hasH = true;
        break;
    default:
        return;
    }
    // After x, y and w the anchor is still invalid; h completes it. From then on a single new
    // field changes the rectangle in force and logs it again.
    anchor.valid = anchor.hasX && anchor.hasY && anchor.hasW && anchor.hasH;
    if (anchor.valid)
        std::cerr << "[JuceFxGuiHost] anchor fields slot " << slot << " rect " << anchor.x << "," << anchor.y << " "
                  << anchor.w << "x" << anchor.h << std::endl;
}

Anchor JuceFxGuiHost::anchorFor(std::int32_t slot) const { return anchorOf(*state, slot); }

// The order matters: editors are closed through the running loop, so quitRequested is set only
// after that wait. A call on a host that is not started does nothing, which lets the destructor
// call it after an explicit stop.
void JuceFxGuiHost::stop()
{
    if (!started)
        return;
    std::cerr << "[JuceFxGuiHost] stop begin" << std::endl;
    fxEngine->closeAllEditors();
    waitForEditorsGone();
    started = false;
    state->quitRequested = true;
    // 200 sleeps of 10 ms give the thread 2 s to finish its teardown.
    for (int sleeps = 0; !state->exited && sleeps < 200; ++sleeps)
        platform::sleepMs(10);
    // Setting `exited` is the last statement of guiMain, so the join has next to nothing left to
    // wait for.
    if (state->exited) {
        guiThread.join();
        std::cerr << "[JuceFxGuiHost] stop joined" << std::endl;
    } else if (guiThread.joinable()) {
        std::cerr << "[JuceFxGuiHost] GUI thread không thoát trong 2s — detach" << std::endl;
        // The thread holds its own references to the state and the engine,
        // so nothing it can reach is freed while it still runs.
        guiThread.detach();
        wasDetached = true;
    }
}

// Up to 999 ms, but only while the GUI thread comes round its loop: one that
// is stuck in a plug-in closes nothing, and its teardown closes the editors
// in any case.
void JuceFxGuiHost::waitForEditorsGone()
{
    std::int64_t begin = nowMs();
    std::int64_t lastMove = begin;
    std::uint64_t passes = state->loopPasses;
    while (fxEngine->anyEditorOpen() && nowMs() - begin <= 999) {
        platform::sleepMs(5);
        std::int64_t now = nowMs();
        // Any change of loopPasses restarts the 200 ms allowance. A loop that turns but closes
        // slowly gets the full 999 ms, while one that makes no pass at all is given up after about
        // 200 ms.
        if (std::uint64_t seen = state->loopPasses; seen != passes) {
            passes = seen;
            lastMove = now;
        } else if (now - lastMove >= kStuckLoopMs) {
            return;
        }
    }
}

// Works until the queue is empty, including tasks added by the tasks it runs.
void JuceFxGuiHost::runTasks(GuiHostState& state)
{
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard guard(state.tasksMutex);
            if (state.tasks.empty())
                return;
            task = std::move(state.tasks.front());
            state.tasks.pop_front();
        }
        // Run without the mutex, so other threads can queue work meanwhile and the task itself may
        // lock it.
        task();
        {
            std::lock_guard guard(state.tasksMutex);
            // Counted only after the task has returned, and under the mutex, so a waiter cannot
            // test the count and then miss the notification.
            ++state.doneCount;
        }
        state.tasksDone.notify_all();
    }
}

// One 10 ms slice of JUCE's message loop that sleeps on its descriptors
// between messages (runDispatchLoopUntil sleeps 1 ms at a time instead) and
// ends early for a task handed in (callOnGuiThreadAndWait posts a message).
void JuceFxGuiHost::runSlice(GuiHostState& state)
{
    constexpr int kSliceMs = 10;
    constexpr int kMessagesPerTurn = 64;
    std::int64_t end = nowMs() + kSliceMs;
    for (;;) {
        platform::GuiEventPump::dispatchPending(kMessagesPerTurn);
        // If dispatching took 3 ms, the wait below lasts at most 7 ms. A handler that overruns the
        // slice makes this negative, and the slice ends without waiting.
        std::int64_t left = end - nowMs();
        if (left <= 0 || state.quitRequested || tasksPending(state))
            return;
        platform::GuiEventPump::waitForEvents(static_cast<int>(left));
    }
}

bool JuceFxGuiHost::tasksPending(GuiHostState& state)
{
    std::lock_guard guard(state.tasksMutex);
    return !state.tasks.empty();
}

// Static, and given its own shared pointers, because the host object may be destroyed while this
// thread is still running. JUCE objects, the event timer among them, may exist only between
// initialiseJuce_GUI and the shutdown in teardown.
void JuceFxGuiHost::guiMain(std::shared_ptr<GuiHostState> state, std::shared_ptr<JuceFxEngine> engine)
{
    const platform::FaultStack faultStack; // plug-in editor code runs here: its stack overflows get the crash line
    platform::setCurrentThreadPriority(platform::ThreadPriority::belowNormal);
    std::cerr << "[JuceFxGuiHost] guiMain start" << std::endl;
    platform::prepareGuiToolkit();
    juce::initialiseJuce_GUI();
    std::cerr << "[JuceFxGuiHost] initialiseJuce_GUI ok" << std::endl;
    checkDisplay(*engine);
    platform::onDisplayLoss(&JuceFxGuiHost::onDisplayLoss); // after JUCE has put in its own
    auto eventTimer = std::make_unique<GuiEventTimer>();

    std::int64_t lastTick = nowMs();
    while (!state->quitRequested) {
        ++state->loopPasses;
        runTasks(*state);
        runSlice(*state);
        // Pending editor work shortens the interval from 200 to 30 ms, so opening and closing
        // react quickly while an idle host does little. The interval is tested once per slice, so
        // a tick can come a little later than that.
        std::int64_t period = engine->hasPendingEditorWork() ? 30 : 200;
        if (nowMs() - lastTick < period)
            continue;
        std::int32_t tick = ++tickCounter;
        // Logs ticks 1, 2, 3, 100, 200 and so on, to keep the log short.
        if (tick <= 3 || tick % 100 == 0)
            std::cerr << "[JuceFxGuiHost] tick " << tick << std::endl;
        // Commands come first so that syncWindows sees the slots as they are after this tick's
        // opens and closes.
        engine->pumpEditorCommands();
        syncWindows(*state, *engine);
        eventTimer->follow(!state->windows.empty());
        // Taken after the work, so the interval counts from the end of a tick and a slow one is
        // not followed at once by another.
        lastTick = nowMs();
    }
    // A task handed in just before the quit request still runs here, while
    // JUCE is up.
    runTasks(*state);
    teardown(*state, *engine, std::move(eventTimer));
    state->exited = true;
}

// Without a display JUCE can create no window, and an editor that embeds
// itself would reach a null display.
void JuceFxGuiHost::checkDisplay(JuceFxEngine& engine)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        return;
    std::cerr << "[JuceFxGuiHost] no display — editors are refused" << std::endl;
    // Only editors are switched off; the thread carries on and still serves tasks.
    engine.setEditorsAvailable(false);
}

bool JuceFxGuiHost::displayLost() noexcept { return displayGone.load(std::memory_order_acquire); }

// Does not return: it holds its thread for 500 steps of 10 ms and then ends the process. Only the
// first call logs the loss.
void JuceFxGuiHost::onDisplayLoss() noexcept
{
    if (!displayGone.exchange(true))
        std::cerr << "[JuceFxGuiHost] display connection lost — stopping" << std::endl;
    // The window system's library must not get control back: it would end
    // the process. The exchange loop stops the bridge meanwhile and ends it.
    for (int step = 0; step < kDisplayLossWaitSteps; ++step)
        platform::sleepMs(kDisplayLossStepMs);
    std::cerr << "[JuceFxGuiHost] display connection lost, the bridge did not stop in 5 s — exiting" << std::endl;
    platform::exitProcessNow(0);
}

// Stale windows are removed before new ones are made, which keeps at most one window per slot and
// lets a replaced editor get its new window in the same pass.
void JuceFxGuiHost::syncWindows(GuiHostState& state, JuceFxEngine& engine)
{
    std::uint32_t count = engine.editorSlotCount();
    // A window goes when its slot is gone or closed, and also when the slot's
    // editor is another one than the window shows: a Close and an Open in one
    // pump deleted the editor the window had and made a new one.
    std::erase_if(state.windows, [&](const std::unique_ptr<PluginWindow>& window) {
        auto slot = static_cast<std::uint32_t>(window->slot);
        return slot >= count || !engine.isEditorOpen(slot) || window->shownEditor() != engine.editorForSlot(slot);
    });

    for (std::uint32_t slot = 0; slot < count; ++slot) {
        if (!engine.isEditorOpen(slot))
            continue;
        // A slot that already has its window only has its visibility matched; setVisible is called
        // just when the two differ.
        if (PluginWindow* window = windowFor(state, slot)) {
            bool shown = engine.isEditorShown(slot);
            if (window->isVisible() != shown)
                window->setVisible(shown);
            continue;
        }
        if (juce::AudioProcessorEditor* editor = engine.editorForSlot(slot))
            openWindow(state, engine, slot, *editor);
    }

    // Done on each sync and not only when an anchor changes, so that a window which has drifted
    // away is put back.
    snapToAnchors(state);

    for (auto& window : state.windows) {
        platform::WindowId handle = window->nativeHandle();
        if (handle == 0 || !platform::windowVisible(handle))
            continue;
        // While no owner is known, bindOwner is called to look for one. After that, windows are
        // bound only while the owner is visible.
        if (state.ownerWindow == 0 || platform::windowVisible(state.ownerWindow))
            bindOwner(state, handle);
    }
}

// Taskbar style, owner and position are all set before setVisible, so the window does not first
// appear with a taskbar entry or in the wrong place. A slot that is open but hidden gets its
// window too, left invisible.
void JuceFxGuiHost::openWindow(
    GuiHostState& state, JuceFxEngine& engine, std::uint32_t slot, juce::AudioProcessorEditor& editor)
{
    auto window = std::make_unique<PluginWindow>(static_cast<std::int32_t>(slot), engine, editor);
    platform::WindowId handle = window->nativeHandle();
    if (handle != 0)
        hideFromTaskbar(handle);
    bool shown = engine.isEditorShown(slot);
    // Without a peer there is no native window to own or place, so only JUCE's visibility is set.
    if (window->getPeer() != nullptr) {
        if (handle != 0) {
            std::cerr << "[JuceFxGuiHost] window slot " << slot << " preShow hwnd=0x" << hexText(handle)
                      << " exstyle=0x" << hexText(platform::windowExtendedStyle(handle)) << std::endl;
            bindOwner(state, handle);
        }
        Anchor anchor = anchorOf(state, static_cast<std::int32_t>(slot));
        if (anchor.valid)
            window->snapToAnchor(anchor.x, anchor.y, anchor.w, anchor.h);
        std::cerr << "[JuceFxGuiHost] window slot " << slot << " showing visible=" << (shown ? 1 : 0) << std::endl;
        window->setVisible(shown);
        std::cerr << "[JuceFxGuiHost] window slot " << slot << " hwnd=0x" << hexText(handle)
                  << " editor=" << editor.getWidth() << "x" << editor.getHeight() << std::endl;
    } else {
        window->setVisible(shown);
    }
    // Added last: up to here the local pointer owns the window, which is destroyed if a step above
    // throws.
    state.windows.push_back(std::move(window));
}

void JuceFxGuiHost::snapToAnchors(GuiHostState& state)
{
    for (auto& window : state.windows) {
        Anchor anchor = anchorOf(state, window->slot);
        if (anchor.valid)
            window->snapToAnchor(anchor.x, anchor.y, anchor.w, anchor.h);
    }
}

// Does nothing while no owner is known or when the window already has the right one, so it can be
// called for each window on every tick.
void JuceFxGuiHost::bindOwner(GuiHostState& state, platform::WindowId handle)
{
    std::int64_t now = nowMs();
    if (state.ownerWindow == 0 && now - state.lastOwnerLookupMs >= kOwnerLookupIntervalMs) {
        // Stored before the search, so a failed one also counts: after a miss at 5000 ms the next
        // search comes at 6000 ms at the earliest. The limit is shared by all windows.
        state.lastOwnerLookupMs = now;
        if (platform::WindowId owner = findDawMainWindow()) {
            state.ownerWindow = owner;
            dumpWindow("M9 owner DAW main", owner);
        }
    }
    if (state.ownerWindow == 0 || state.ownerWindow == platform::windowOwner(handle))
        return;
    platform::OwnerChange change = platform::setWindowOwner(handle, state.ownerWindow);
    if (change.error != 0) {
        std::cerr << "[JuceFxGuiHost] owner SetWindowLongPtr fail err=" << change.error << " hwnd=0x" << hexText(handle)
                  << std::endl;
        // Logs both ends of the failed call; as the owner was not changed, the next sync that
        // qualifies tries again.
        dumpWindow("  target", state.ownerWindow);
        dumpWindow("  wnd", handle);
        return;
    }
    std::cerr << "[JuceFxGuiHost] owned hwnd=0x" << hexText(handle) << " prevOwner=0x" << hexText(change.previous)
              << " owner=0x" << hexText(state.ownerWindow) << std::endl;
}

void JuceFxGuiHost::dumpWindow(const char* label, platform::WindowId handle)
{
    std::cerr << "[JuceFxGuiHost] " << label << " hwnd=0x" << hexText(handle)
              << " pid=" << platform::windowProcessId(handle) << " class=\""
              << platform::windowClassName(handle, kDumpClassChars) << "\" title=\""
              << platform::windowTitle(handle, kDumpTitleChars)
              << "\" vis=" << (platform::windowVisible(handle) ? 1 : 0) << std::endl;
}

// Runs on the GUI thread after its loop has ended, while JUCE is still up. The progress lines show
// which step was reached if a plug-in hangs in one of them.
void JuceFxGuiHost::teardown(GuiHostState& state, JuceFxEngine& engine, std::unique_ptr<GuiEventTimer> eventTimer)
{
    std::cerr << "[JuceFxGuiHost] loop exit" << std::endl;
    std::cerr << "[JuceFxGuiHost] teardown begin" << std::endl;
    engine.closeAllEditors();
    std::cerr << "[JuceFxGuiHost] teardown closeAllEditors ok" << std::endl;
    // The loop no longer pumps, so what is still queued has to be worked off here.
    engine.pumpEditorCommands();
    std::cerr << "[JuceFxGuiHost] teardown pump ok" << std::endl;
    // Windows are JUCE components and must be gone before shutdownJuce_GUI.
    state.windows.clear();
    std::cerr << "[JuceFxGuiHost] teardown windows clear ok" << std::endl;
    // The parameter would otherwise live until the function returns, and a juce::Timer must not
    // outlast JUCE's shutdown.
    eventTimer.reset();
    juce::shutdownJuce_GUI();
    std::cerr << "[JuceFxGuiHost] teardown done" << std::endl;
}
