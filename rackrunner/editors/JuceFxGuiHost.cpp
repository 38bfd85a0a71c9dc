#include "rackrunner/editors/JuceFxGuiHost.h"

#include "rackrunner/chain/JuceFxEngine.h"

#include "platform/Clock.h"
#include "platform/GuiToolkit.h"
#include "platform/Scheduling.h"

#include <iostream>
#include <juce_gui_basics/juce_gui_basics.h>

namespace {

std::atomic<std::int32_t> tickCounter { 0 };

std::int64_t nowMs() { return platform::monotonicNs() / 1'000'000; }

} // namespace

JuceFxGuiHost::JuceFxGuiHost(std::shared_ptr<JuceFxEngine> engine)
    : state(std::make_shared<GuiHostState>())
    , fxEngine(std::move(engine))
{ }

JuceFxGuiHost::~JuceFxGuiHost() { stop(); }

void JuceFxGuiHost::start()
{
    if (started.exchange(true))
        return;
    state->quitRequested = false;
    state->exited = false;
    guiThread = std::thread(&JuceFxGuiHost::guiMain, state, fxEngine);
}

void JuceFxGuiHost::callOnGuiThreadAndWait(std::function<void()> task)
{
    if (!started || state->quitRequested || state->exited) {
        task();
        return;
    }
    std::unique_lock lock(state->tasksMutex);
    std::int64_t noted = state->doneCount;
    state->tasks.push_back(std::move(task));
    state->tasksDone.wait(lock, [&] { return state->doneCount > noted; });
}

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
    if (slot < 0 || slot >= 8)
        return;
    std::lock_guard guard(state->anchorsMutex);
    Anchor& anchor = state->anchors[slot];
    switch (field) {
    case 'x':
        anchor.x = value;
        break;
    case 'y':
        anchor.y = value;
        break;
    case 'w':
        anchor.w = value;
        break;
    case 'h':
        anchor.h = value;
        break;
    default:
        break;
    }
}

Anchor JuceFxGuiHost::anchorFor(std::int32_t slot) const
{
    if (slot < 0 || slot >= 8)
        return {};
    std::lock_guard guard(state->anchorsMutex);
    return state->anchors[slot];
}

void JuceFxGuiHost::stop()
{
    if (!started)
        return;
    std::cerr << "[JuceFxGuiHost] stop begin" << std::endl;
    fxEngine->closeAllEditors();
    std::int64_t begin = nowMs();
    while (fxEngine->anyEditorOpen() && nowMs() - begin <= 999)
        platform::sleepMs(5);
    started = false;
    state->quitRequested = true;
    for (int sleeps = 0; !state->exited && sleeps < 200; ++sleeps)
        platform::sleepMs(10);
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
        task();
        {
            std::lock_guard guard(state.tasksMutex);
            ++state.doneCount;
        }
        state.tasksDone.notify_all();
    }
}

void JuceFxGuiHost::guiMain(std::shared_ptr<GuiHostState> state, std::shared_ptr<JuceFxEngine> engine)
{
    platform::setCurrentThreadPriority(platform::ThreadPriority::belowNormal);
    std::cerr << "[JuceFxGuiHost] guiMain start" << std::endl;
    platform::prepareGuiToolkit();
    juce::initialiseJuce_GUI();
    std::cerr << "[JuceFxGuiHost] initialiseJuce_GUI ok" << std::endl;

    std::int64_t lastTick = nowMs();
    while (!state->quitRequested) {
        runTasks(*state);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        std::int64_t period = engine->hasPendingEditorWork() ? 30 : 200;
        if (nowMs() - lastTick < period)
            continue;
        std::int32_t tick = ++tickCounter;
        if (tick <= 3 || tick % 100 == 0)
            std::cerr << "[JuceFxGuiHost] tick " << tick << std::endl;
        engine->pumpEditorCommands();
        syncWindows(*state, *engine);
        lastTick = nowMs();
    }
    teardown(*state, *engine);
    state->exited = true;
}

void JuceFxGuiHost::syncWindows(GuiHostState&, JuceFxEngine&)
{
    // Editor windows follow the editor table here.
}

void JuceFxGuiHost::teardown(GuiHostState& state, JuceFxEngine& engine)
{
    std::cerr << "[JuceFxGuiHost] loop exit" << std::endl;
    std::cerr << "[JuceFxGuiHost] teardown begin" << std::endl;
    engine.closeAllEditors();
    std::cerr << "[JuceFxGuiHost] teardown closeAllEditors ok" << std::endl;
    engine.pumpEditorCommands();
    std::cerr << "[JuceFxGuiHost] teardown pump ok" << std::endl;
    state.windows.clear();
    std::cerr << "[JuceFxGuiHost] teardown windows clear ok" << std::endl;
    juce::shutdownJuce_GUI();
    std::cerr << "[JuceFxGuiHost] teardown done" << std::endl;
}
