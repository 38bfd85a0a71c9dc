#pragma once

#include "common/WakeChannel.h"
#include "synthcell/host/InstrumentExchangeBlock.h"

#include <string_view>

/// What the engine and synthcell agree on besides the block's layout: the
/// command line and exit codes, the VST2 load line of the log, and the woken
/// hand-overs. Both ends take these from here.
namespace instrumentprotocol {

// The command line the engine starts synthcell with.
inline constexpr std::string_view kShmOption = "--shm"; ///< followed by the block's name
inline constexpr std::string_view kPathOption = "--path"; ///< followed by the plug-in's path
inline constexpr std::string_view kChannelOption = "--channel"; ///< followed by the MIDI channel
inline constexpr std::string_view kSampleRateOption = "--sr"; ///< followed by the sample rate
inline constexpr std::string_view kBlockOption = "--block"; ///< followed by the block size
inline constexpr std::string_view kParentOption = "--parent"; ///< followed by the engine's process id
inline constexpr std::string_view kPresetFileOption = "--presetfile"; ///< followed by the preset file's path
inline constexpr std::string_view kVst2Option = "--vst2"; ///< the plug-in is a VST2 library
inline constexpr std::string_view kOfflineOption = "--offline"; ///< the engine renders offline
inline constexpr std::string_view kOpenOption = "--open"; ///< the engine has created the block

// synthcell's exit codes besides 0.
inline constexpr int kExitUsage = 2; ///< no block name or plug-in path, or settings refused
inline constexpr int kExitNoBlock = 3; ///< exchange block not created or opened
inline constexpr int kExitNotLoaded = 4; ///< the plug-in did not load

// The line in which the VST2 back-end says what it loaded: it begins with the
// first text and holds the plug-in's flags, in hexadecimal, after the second.
inline constexpr std::string_view kVst2LoadedLine = "[Vst2Instrument] loaded ";
inline constexpr std::string_view kVst2LoadedFlags = " flags=0x";

using Channel = WakeChannel<InstrumentExchangeBlock>;
using Block = InstrumentExchangeBlock;

/// The engine sleeps for renderedBlocks to move; synthcell wakes it after a block.
inline constexpr Channel kEngineRendered { &blockWord<&Block::renderedBlocks>, &blockWord<&Block::engineSleeping>,
    Block::kSleepOnRendered, ".wake.rendered" };
/// A silent synthcell sleeps on midiEventCount; the engine wakes it after
/// storing events, commands or a preset.
inline constexpr Channel kHostEvents { &blockWord<&Block::midiEventCount>, &blockWord<&Block::hostSleeping>,
    Block::kSleepOnEvents, ".wake.events" };
/// synthcell sleeps for bufferTaken[0] to move; the engine wakes it once it took buffer 0.
inline constexpr Channel kHostTaken0 { &blockWordAt<&Block::bufferTaken, 0>, &blockWord<&Block::hostSleeping>,
    Block::kSleepOnTaken, ".wake.taken0" };
/// The same for buffer 1.
inline constexpr Channel kHostTaken1 { &blockWordAt<&Block::bufferTaken, 1>, &blockWord<&Block::hostSleeping>,
    Block::kSleepOnTaken, ".wake.taken1" };
/// The wait for bufferTaken[buffer AND 1].
inline constexpr Channel kHostTaken[2] = { kHostTaken0, kHostTaken1 };

inline constexpr Channel kWakeChannels[] = { kEngineRendered, kHostEvents, kHostTaken0, kHostTaken1 };

} // namespace instrumentprotocol
