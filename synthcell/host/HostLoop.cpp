/*
 * Runs the host as a chain of passes on one thread: a pass serves the window system, then
 * commands, presets, transport and events, and then either sleeps while silent or renders a block
 * and waits for the engine to take it. Batches from the engine are read after an acquire load of
 * their count and given back by a release store of 0. Events and panics keep heldNotes in step
 * with the plug-in; together with the block's peak it decides when rendering pauses, and the next
 * batch of events resumes it.
 */
#include "synthcell/host/HostLoop.h"

#include "platform/Clock.h"
#include "platform/EventSources.h"
#include "platform/HostWindow.h"
#include "platform/ProcessWatch.h"
#include "synthcell/host/DisplayLossShutdown.h"
#include "synthcell/host/HostLog.h"
#include "synthcell/host/HostWindowProcedure.h"
#include "synthcell/host/INativeInstrument.h"
#include "synthcell/host/InstrumentExchangeBlock.h"
#include "synthcell/host/PresetExchange.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

using Block = InstrumentExchangeBlock;

namespace {

constexpr int kIdleSleepMs = 15;

} // namespace

// wake keeps a reference to parent and may use it while being built, so parent has to stay
// declared before wake in the class.
HostLoop::HostLoop(const StartupSettings& s, InstrumentExchangeBlock& b, INativeInstrument& i, PresetExchange& p)
    : settings(s)
    , block(b)
    , instrument(i)
    , presets(p)
    , parent(s.parentPid)
    , wake(b, s.shmName, parent)
    , heldNotes(i.noteOffReach())
    , takenGuard(s.channel)
    , transport(s.channel, s.blockSize, s.sampleRate)
{ }

void HostLoop::run()
{
    while (runPass()) { }
    takenGuard.logSummary();
    transport.logSummary();
}

bool HostLoop::runPass()
{
    // What the sleep found holds for one pass only; the exchange puts the defaults back, so a pass
    // that follows a rendered block does not go by an old answer.
    const platform::WaitSeen seen = std::exchange(idleSeen, {});
    if (!seen.queueEmpty)
        platform::pumpHostMessages();
    // The editor's descriptors and timers (X11); a hidden editor's quiet
    // connection gets no turns.
    platform::serveEventSources(editorShown ? platform::IdleTurns::given : platform::IdleTurns::withheld);
    if (DisplayLossShutdown::requested())
        return false;
    // Commands come before events, so a note-on that arrives in the same pass as ALL_NOTES_OFF
    // sounds after the panic instead of being cut by it.
    if (serviceCommands())
        return false;
    if (presets.serviceIncoming())
        heldNotes.releaseAll(); // the panic after the preset
    // Counted in passes, not time: 200 silent passes of 15 ms make about 3 s, while rendering
    // passes go at the engine's pace.
    if (++passCounter >= kRepublishPasses) {
        passCounter = 0;
        presets.republishCheck();
    }
    instrument.guiIdle();
    transport.take(block); // the transport of the block this pass renders, like its events
    serviceEvents();
    if (!seen.processRunning && parentGone()) {
        hostLog("[synthcell] parent gone - exiting\n");
        return false;
    }
    wake.checkAnnounced();
    // A silent pass renders nothing, so latestBuffer, renderedBlocks and the transport's position
    // are not moved on. An editor on screen keeps blocks coming even in silence.
    if (silent && !(editorShown && instrument.isGUIOpen())) {
        idleSeen = wake.idle(kIdleSleepMs);
        return true;
    }
    std::uint32_t buffer = renderBlock();
    checkSilence(buffer);
    waitForEngine(buffer);
    if (!wake.enabled())
        std::this_thread::yield();
    return true;
}

// Answers true when a QUIT was among the commands of this batch.
bool HostLoop::serviceCommands()
{
    const std::uint32_t pending = Block::loadAcquire(block.commandCount);
    // The engine may write a batch as soon as it sees 0, so only a count
    // that covers records is ever cleared.
    if (pending == 0)
        return false;
    bool quit = false;
    // Keeps the index within the 8 slots whatever the shared word holds: a count of 12 runs 8
    // records, and the store of 0 below drops the rest.
    const std::uint32_t count = std::min(pending, Block::kCommandSlots);
    for (std::uint32_t i = 0; i < count; ++i) {
        switch (block.commandSlots[i].code) {
        case Block::kOpenGui:
            openEditor();
            break;
        case Block::kCloseGui:
            closeEditor();
            break;
        case Block::kQuit:
            // Only noted here, so the commands after a QUIT in the batch still run and the count
            // is still cleared.
            quit = true;
            break;
        case Block::kAllNotesOff:
            panic();
            hostLogFlushed("[synthcell] ALL_NOTES_OFF ch=%u\n", settings.channel);
            break;
        default:
            break;
        }
    }
    Block::storeRelease(block.commandCount, 0);
    return quit;
}

void HostLoop::panic()
{
    // Both halves are needed: notes left in heldNotes would keep checkSilence from ending the
    // rendering.
    presets.panic();
    heldNotes.releaseAll();
}

void HostLoop::openEditor()
{
    // Closing the window by its close box destroys it, so a later OPEN_GUI may have to make a new
    // one.
    if (hostWindow() == nullptr)
        setHostWindow(createHostWindow());
    NativeWindow window = hostWindow();
    if (window == nullptr)
        return;
    if (instrument.embedsEditorAtStartUp()) {
        // The editor is normally attached at start-up already; the window is
        // shown only when an editor is in it.
        if (!instrument.isGUIOpen()) {
            instrument.openGUI(window);
            DisplayLossShutdown::install();
        }
        if (!instrument.isGUIOpen())
            return;
        hostLogFlushed("[synthcell] OPEN_GUI ch=%u\n", settings.channel);
    } else {
        if (instrument.isGUIOpen())
            return;
        hostLogFlushed("[synthcell] OPEN_GUI ch=%u\n", settings.channel);
        instrument.openGUI(window);
        DisplayLossShutdown::install();
    }
    platform::showHostWindow(window);
    platform::raiseHostWindow(window);
    editorShown = true;
}

void HostLoop::closeEditor()
{
    // The window is hidden, not destroyed, and the next OPEN_GUI uses it again.
    editorShown = false;
    instrument.closeGUI();
    if (NativeWindow window = hostWindow())
        platform::hideHostWindow(window);
}

void HostLoop::serviceEvents()
{
    const std::uint32_t count = Block::loadAcquire(block.midiEventCount);
    // As for commands: a count of 0 is left for the engine to set.
    if (count == 0)
        return;
    const std::uint32_t handled = std::min(count, Block::kMidiSlots);
    // Without the engine's announcement the offset bytes may hold anything:
    // every event then starts the block, as it always did.
    const bool offsets = Block::loadAcquire(block.frameOffsetAnnounce) == Block::kFrameOffsetMagic;
    for (std::uint32_t i = 0; i < handled; ++i) {
        // Works on a copy, so the bytes that are checked are the bytes that are played even if the
        // shared slot changes.
        InstrumentMidiEvent event = block.midiEvents[i];
        // An offset past the block is moved to its last frame: with 128 frames, 200 becomes 127.
        handleEvent(event, offsets ? std::min<std::uint32_t>(event.frameOffset, settings.blockSize - 1) : 0);
    }
    Block::storeRelease(block.midiEventCount, 0);
    // Even a batch of invalid records ends the silence, and the block is rendered in this same
    // pass.
    silent = false;
}

// Only notes carry the offset to the plug-in; controllers, programs and pitch bend are passed on
// without a position.
void HostLoop::handleEvent(const InstrumentMidiEvent& event, std::uint32_t frameOffset)
{
    const auto offset = static_cast<std::int32_t>(frameOffset);
    if (!Block::dataBytesValid(event))
        return;
    const std::uint32_t channel = event.channel;
    switch (event.kind) {
    case Block::kNoteOff:
        instrument.noteOff(channel, event.number, offset);
        break;
    case Block::kNoteOn:
        if (event.velocity == 0)
            instrument.noteOff(channel, event.number, offset);
        else
            instrument.noteOn(channel, event.number, static_cast<float>(event.velocity) / 127.0f, offset);
        break;
    case Block::kControlChange:
        instrument.controlChange(channel, event.number, event.value);
        break;
    case Block::kProgramChange:
        instrument.programChange(channel, event.value);
        break;
    case Block::kPitchBend:
        // Joins two 7-bit halves into 0 to 16383: low 0 and high 64 give 64 * 128 = 8192, the
        // centre.
        instrument.pitchBend(channel, static_cast<std::uint32_t>(event.value) | (event.valueHigh << 7));
        break;
    default:
        break;
    }
    heldNotes.follow(event);
}

bool HostLoop::parentGone()
{
    // A parent id of 0 means there is no parent to watch. The pacing lets waitForEngine call this
    // on every turn without asking the system each time.
    return settings.parentPid != 0 && parentCheck([this] { return !parent.alive(); });
}

std::uint32_t HostLoop::renderBlock()
{
    // Picks the buffer not announced last: 0 gives 1 and 1 gives 0. The mask keeps the index in
    // range for any stored value.
    std::uint32_t buffer = 1 - (Block::loadRelaxed(block.latestBuffer) & 1);
    instrument.setTransport(transport.next());
    instrument.process(block.renderBuffer(0, buffer), block.renderBuffer(1, buffer), settings.blockSize);
    transport.rendered();
    // The samples are complete before this release store, and the block count goes up after it, so
    // an engine that acquires the new count also sees the new buffer index and its samples. The
    // wake comes last, when there is something to find.
    Block::storeRelease(block.latestBuffer, buffer);
    ++blocksPerBuffer[buffer];
    Block::storeRelease(block.renderedBlocks, Block::loadRelaxed(block.renderedBlocks) + 1);
    wake.blockAnnounced();
    return buffer;
}

void HostLoop::checkSilence(std::uint32_t buffer)
{
    // A held note keeps rendering on however quiet it is. After the last release the tail plays
    // out until one whole block peaks below 0.0005 on both sides.
    if (heldNotes.any())
        return;
    float peak = 0.0f;
    for (int channel = 0; channel < 2; ++channel) {
        const float* samples = block.renderBuffer(channel, buffer);
        for (std::uint32_t i = 0; i < settings.blockSize; ++i)
            peak = std::max(peak, std::fabs(samples[i]));
    }
    if (peak < Block::kSilencePeak)
        silent = true;
}

void HostLoop::waitForEngine(std::uint32_t buffer)
{
    for (;;) {
        std::uint32_t taken = Block::loadAcquire(block.bufferTaken[buffer]);
        if (takenGuard.taken(buffer, taken, blocksPerBuffer[buffer]))
            return;
        // Without this way out a dead engine would hold the loop here for good; the next pass
        // meets the same condition and ends run().
        if (parentGone() || DisplayLossShutdown::requested())
            return;
        // Passes on the count just examined, so a change made since then ends the wait.
        wake.waitForTaken(buffer, taken);
    }
}
