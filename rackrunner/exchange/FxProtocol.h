#pragma once

#include "common/WakeChannel.h"
#include "rackrunner/exchange/FxExchangeBlock.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// What the engine and rackrunner agree on besides the block's layout: the
/// command line and exit codes, the job file's keys, the slot lines of the
/// log, the bridge's states, the woken hand-overs, the editor command words
/// with the size they carry, and the capture file. Both ends take these from
/// here.
namespace fxprotocol {

// The command line the engine starts rackrunner with.
inline constexpr std::string_view kJobOption = "--juce-fx"; ///< followed by the job file's path
inline constexpr std::string_view kShmOption = "--shm"; ///< followed by the block's name
inline constexpr std::string_view kParentOption = "--parent"; ///< followed by the engine's process id

// rackrunner's exit codes besides 0.
inline constexpr int kExitBadCommandLine = 1; ///< bad command line or unreadable job file
inline constexpr int kExitNoBlock = 2; ///< exchange block missing or invalid

// The job file's keys: the numbers, the chain, and each slot's members.
inline constexpr std::string_view kJobSampleRate = "sample_rate";
inline constexpr std::string_view kJobBlockSize = "block_size";
inline constexpr std::string_view kJobOffline = "offline";
inline constexpr std::string_view kJobChain = "fx_chain";
inline constexpr std::string_view kSlotType = "type";
inline constexpr std::string_view kSlotPath = "path";
inline constexpr std::string_view kSlotPreset = "preset_b64";
inline constexpr std::string_view kSlotBypass = "bypass";
/// Optional: the class of a bundle with several, by name or class id.
inline constexpr std::string_view kSlotClass = "class";
/// Optional: the name of the transport block (FxTransportBlock) the engine
/// created; without it the plug-ins get no play head.
inline constexpr std::string_view kJobTransportBlock = "transport_block";
/// The transport block's name: the exchange block's and this.
inline constexpr std::string_view kTransportBlockSuffix = ".transport";

/// The slot types rackrunner builds; it passes over a slot of any other.
inline constexpr std::string_view kSlotTypeVst3 = "vst3";
inline constexpr std::string_view kSlotTypeVst = "vst";
constexpr bool slotTypeBuilt(std::string_view type) noexcept { return type == kSlotTypeVst3 || type == kSlotTypeVst; }

// The log lines in which rackrunner says why it built no plug-in for a slot:
// the prefix, the slot number, a blank, the reason, the plug-in's path. A
// plug-in that does not load has the separator and why after its path, in
// the load-error words of platform/DynamicLibrary.h ("file not found", "a
// library it needs is missing: NAME", ...). A class that the bundle does not
// have is named in quotes after kSlotNoClass, then "\" in: " and the path.
inline constexpr std::string_view kSlotLinePrefix = "[JuceFxEngine] slot ";
inline constexpr std::string_view kSlotNoDescription = "no VST3 desc: ";
inline constexpr std::string_view kSlotReasonSeparator = " — ";
inline constexpr std::string_view kSlotCreateFailed = "createInstance fail: ";
inline constexpr std::string_view kSlotNoClass = "no class \"";

// Values of `bridgeState`.
inline constexpr std::uint32_t kBridgeStopped = 0;
inline constexpr std::uint32_t kBridgeReady = 1;

using Channel = WakeChannel<FxExchangeBlock>;
using Block = FxExchangeBlock;

/// The engine sleeps for outWrite to move; rackrunner wakes it after a block.
inline constexpr Channel kEngineOutput { &blockWord<&Block::outWrite>, &blockWord<&Block::engineSleeping>,
    Block::kSleepOnOutput, ".wake.out" };
/// The engine sleeps for inRead to move (input ring full); rackrunner wakes it.
inline constexpr Channel kEngineInputRoom { &blockWord<&Block::inRead>, &blockWord<&Block::engineSleeping>,
    Block::kSleepOnInputRoom, ".wake.inroom" };
/// rackrunner sleeps for inWrite to move; the engine wakes it after a block.
inline constexpr Channel kBridgeInput { &blockWord<&Block::inWrite>, &blockWord<&Block::bridgeSleeping>,
    Block::kSleepOnInput, ".wake.in" };
/// rackrunner sleeps for outRead to move (output ring full); the engine wakes it.
inline constexpr Channel kBridgeOutputRoom { &blockWord<&Block::outRead>, &blockWord<&Block::bridgeSleeping>,
    Block::kSleepOnOutputRoom, ".wake.room" };

inline constexpr Channel kWakeChannels[] = { kEngineOutput, kEngineInputRoom, kBridgeInput, kBridgeOutputRoom };

// Editor command words (an FxCommand's name); the value carries a packed
// size where one is given, else 0.
inline constexpr std::string_view kEditorPrefix = "ed.";
inline constexpr std::string_view kEditorOpen = "ed.open";
inline constexpr std::string_view kEditorClose = "ed.close";
inline constexpr std::string_view kEditorShow = "ed.show";
inline constexpr std::string_view kEditorHide = "ed.hide";
inline constexpr std::string_view kEditorResize = "ed.resize";
inline constexpr std::string_view kEditorCapture = "ed.capture";
/// The anchor's coordinates: x, y, width and height, each the word's last
/// letter; the value is the coordinate, a whole number.
inline constexpr std::string_view kAnchorX = "ed.rx";
inline constexpr std::string_view kAnchorY = "ed.ry";
inline constexpr std::string_view kAnchorWidth = "ed.rw";
inline constexpr std::string_view kAnchorHeight = "ed.rh";
inline constexpr std::string_view kAnchorWords[] = { kAnchorX, kAnchorY, kAnchorWidth, kAnchorHeight };

/// The largest width or height a command value carries.
inline constexpr std::int32_t kMaxEditorSide = 4095;

/// An editor size as a command carries it.
struct EditorSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

/// The command value that carries an editor size: width·4096 + height. None
/// outside 0..4095.
inline std::optional<float> packEditorSize(std::int32_t width, std::int32_t height) noexcept
{
    if (width < 0 || width > kMaxEditorSide || height < 0 || height > kMaxEditorSide)
        return std::nullopt;
    return static_cast<float>(width * (kMaxEditorSide + 1) + height);
}

/// The size a command value carries; 0 by 0 for no positive value or one
/// that no int holds.
inline EditorSize unpackEditorSize(float value) noexcept
{
    if (!(value > 0.0f))
        return {};
    // Rounded in double precision: from 2^23 up a float has no halves, so
    // value + 0.5f would round an odd size up to the next even one.
    double rounded = std::floor(static_cast<double>(value) + 0.5);
    if (rounded >= 2147483647.0)
        return {}; // no int holds it, so it is no packed size
    auto packed = static_cast<std::int32_t>(rounded);
    return { packed / (kMaxEditorSide + 1), packed % (kMaxEditorSide + 1) };
}

/// The capture file of a job is the job's path with this appended.
inline constexpr std::string_view kCaptureFileSuffix = ".preset.json";

inline std::string captureFilePath(const std::string& jobPath) { return jobPath + std::string(kCaptureFileSuffix); }

// The capture file's one line: head, slot, middle, Base64 state, tail.
inline constexpr std::string_view kCaptureHead = "{\"slot\":";
inline constexpr std::string_view kCaptureMiddle = ",\"preset_b64\":\"";
inline constexpr std::string_view kCaptureTail = "\"}\n";

} // namespace fxprotocol
