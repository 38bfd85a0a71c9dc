#pragma once

#include "common/PacedCheck.h"
#include "platform/ProcessWatch.h"
#include "platform/WordWake.h"
#include "synthcell/host/BlockTransport.h"
#include "synthcell/host/HeldNotes.h"
#include "synthcell/host/HostWake.h"
#include "synthcell/host/InstrumentExchangeBlock.h"
#include "synthcell/host/StartupSettings.h"
#include "synthcell/host/TakenCountGuard.h"

#include <cstdint>

class INativeInstrument;
class PresetExchange;
struct InstrumentExchangeBlock;

/// The main loop: pumps window messages, services the engine's commands,
/// presets, MIDI events and transport, watches the parent process and renders
/// one block ahead of the engine. Everything runs on the calling thread.
class HostLoop {
public:
    HostLoop(const StartupSettings& settings, InstrumentExchangeBlock& block, INativeInstrument& instrument,
        PresetExchange& presets);

    /// Runs passes until a QUIT command or until the parent process is gone.
    void run();

private:
    static constexpr std::uint32_t kRepublishPasses = 200;

    bool runPass();
    bool serviceCommands();
    void panic();
    void openEditor();
    void closeEditor();
    void serviceEvents();
    void handleEvent(const InstrumentMidiEvent& event, std::uint32_t frameOffset);
    bool parentGone();
    std::uint32_t renderBlock();
    void checkSilence(std::uint32_t buffer);
    void waitForEngine(std::uint32_t buffer);

    const StartupSettings& settings;
    InstrumentExchangeBlock& block;
    INativeInstrument& instrument;
    PresetExchange& presets;
    platform::ProcessWatch parent;
    PacedCheck parentCheck { kParentCheckNs }; ///< asks `parent` every few milliseconds
    HostWake wake;

    bool silent = false;
    /// What the last silent pass's sleep found of the message queue and the
    /// parent as it ended: the next pass need not ask again.
    platform::WaitSeen idleSeen;
    /// Whether OPEN_GUI has put the host window on screen since the last
    /// CLOSE_GUI. The VST3 editor is attached to the hidden window at
    /// start-up; until it is shown it does not keep the loop rendering.
    bool editorShown = false;
    HeldNotes heldNotes;
    std::uint32_t blocksPerBuffer[2] = { 0, 0 };
    TakenCountGuard takenGuard;
    BlockTransport transport;
    std::uint32_t passCounter = 0;
};
