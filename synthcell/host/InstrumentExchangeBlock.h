#pragma once

#include "common/TransportRecord.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

/// One pending MIDI event (engine to synthcell).
struct InstrumentMidiEvent {
    std::uint8_t kind; ///< high nibble of the status byte: 8, 9, 11, 12, 14
    std::uint8_t channel;
    std::uint8_t number; ///< note or controller number
    std::uint8_t velocity; ///< note-on velocity; 0 turns it into a note-off
    std::uint8_t value; ///< controller value, program, or pitch-bend low 7 bits
    std::uint8_t valueHigh; ///< pitch-bend high 7 bits
    /// Frames into the block at which a note starts or ends (little-endian);
    /// read only once the engine has announced kFrameOffsetMagic.
    std::uint16_t frameOffset;
    std::uint8_t unused[4];
};

/// One pending command (engine to synthcell).
struct InstrumentCommand {
    std::uint32_t code;
    std::uint8_t unused[1036];
};

/// The shared memory between the engine and one synthcell process.
/// "E" fields are written by the engine, "S" fields by synthcell; the counts
/// are set by the engine and cleared by synthcell. Each word has one writer at
/// a time. Announcing stores use release order and count loads acquire order,
/// through the accessors below.
struct InstrumentExchangeBlock {
    static constexpr std::size_t kSize = 163520;
    static constexpr std::uint32_t kMidiSlots = 64;
    static constexpr std::uint32_t kCommandSlots = 8;
    static constexpr std::uint32_t kMaxFrames = 256;
    static constexpr std::uint32_t kPresetCapacity = 65536;
    /// An incoming preset shorter than this is a stub and is rejected.
    static constexpr std::uint32_t kStubLimit = 100;
    /// A block with no notes held that peaks below this makes the output silent.
    static constexpr float kSilencePeak = 0.0005f;

    static constexpr std::uint32_t kOpenGui = 4;
    static constexpr std::uint32_t kCloseGui = 5;
    static constexpr std::uint32_t kQuit = 6;
    static constexpr std::uint32_t kAllNotesOff = 7;

    static constexpr std::uint8_t kNoteOff = 8;
    static constexpr std::uint8_t kNoteOn = 9;
    static constexpr std::uint8_t kControlChange = 11;
    static constexpr std::uint8_t kProgramChange = 12;
    static constexpr std::uint8_t kPitchBend = 14;
    /// In `wakeAnnounce`: the engine sleeps and wakes through the words below.
    static constexpr std::uint32_t kWakeMagic = 0x4B415754u; // "TWAK" in memory order
    /// Bits of `hostSleeping`: what synthcell sleeps on.
    static constexpr std::uint32_t kSleepOnTaken = 1; ///< bufferTaken of the block it announced
    static constexpr std::uint32_t kSleepOnEvents = 2; ///< silent: midiEventCount, or any wake of it
    /// Bit of `engineSleeping`: the engine sleeps on renderedBlocks.
    static constexpr std::uint32_t kSleepOnRendered = 1;
    /// In `frameOffsetAnnounce`: the engine writes frameOffset into its events.
    static constexpr std::uint32_t kFrameOffsetMagic = 0x53465754u; // "TWFS" in memory order
    /// In `transportAnnounce`: the engine gives the transport of the blocks.
    static constexpr std::uint32_t kTransportMagic = 0x50545754u; // "TWTP" in memory order

    // Woken hand-overs, used only once the engine has stored kWakeMagic in
    // wakeAnnounce; otherwise synthcell reads only that word of these.
    std::uint32_t wakeAnnounce; // E
    std::uint32_t renderedBlocks; // S
    std::uint32_t hostSleeping; // S
    std::uint32_t engineSleeping; // E
    std::uint32_t frameOffsetAnnounce; // E
    // The transport, used only once the engine has stored kTransportMagic in
    // transportAnnounce; otherwise synthcell reads only that word of these.
    // The engine writes `transport` while transportPending is 0 and then sets
    // it (release); synthcell takes the record at the start of a pass, for
    // the block it renders next, and clears it (release).
    std::uint32_t transportAnnounce; // E
    std::uint32_t transportPending; // E sets, S clears
    std::uint8_t reserved28[4];
    TransportRecord transport; // E
    std::uint8_t reserved104[1960];
    InstrumentMidiEvent midiEvents[kMidiSlots]; // E
    std::uint32_t midiEventCount; // E sets, S clears
    InstrumentCommand commandSlots[kCommandSlots]; // E
    std::uint32_t commandCount; // E sets, S clears
    std::uint8_t reserved11160[4];
    std::uint32_t hostHeartbeat; // S (heartbeat thread)
    std::uint8_t reserved11168[17160];
    std::uint32_t latestBuffer; // S
    float renderBuffers[2][2][kMaxFrames]; // S: [channel][buffer][frame]
    std::uint8_t presetIn[kPresetCapacity]; // E
    std::uint32_t presetInLength; // E sets, S clears
    std::uint8_t presetOut[kPresetCapacity]; // S
    std::uint32_t presetOutLength; // S
    std::uint32_t bufferTaken[2]; // E
    std::uint8_t reserved163516[4];

    static std::uint32_t loadAcquire(std::uint32_t& word) noexcept
    {
        return std::atomic_ref<std::uint32_t>(word).load(std::memory_order_acquire);
    }
    static std::uint32_t loadRelaxed(std::uint32_t& word) noexcept
    {
        return std::atomic_ref<std::uint32_t>(word).load(std::memory_order_relaxed);
    }
    static void storeRelease(std::uint32_t& word, std::uint32_t value) noexcept
    {
        std::atomic_ref<std::uint32_t>(word).store(value, std::memory_order_release);
    }
    static void storeRelaxed(std::uint32_t& word, std::uint32_t value) noexcept
    {
        std::atomic_ref<std::uint32_t>(word).store(value, std::memory_order_relaxed);
    }

    /// MIDI data bytes are 7-bit: a record whose used bytes exceed 127 is not a
    /// MIDI message and is dropped like an unknown kind (it still ends silence).
    static bool dataBytesValid(const InstrumentMidiEvent& event) noexcept
    {
        auto ok = [](std::uint8_t byte) { return byte <= 127; };
        switch (event.kind) {
        case kNoteOff:
            return ok(event.number);
        case kNoteOn:
            return ok(event.number) && ok(event.velocity);
        case kControlChange:
            return ok(event.number) && ok(event.value);
        case kProgramChange:
            return ok(event.value);
        case kPitchBend:
            return ok(event.value) && ok(event.valueHigh);
        default:
            return true;
        }
    }

    float* renderBuffer(int channel, std::uint32_t buffer) noexcept { return renderBuffers[channel & 1][buffer & 1]; }

    /// Writes a publication into presetOut in place: the bytes first, then the
    /// length with release order. Nothing else marks a new publication, so a
    /// reader copying at the same time can see old and new bytes mixed.
    /// `length` must be 1 to 65535.
    void publishPreset(const void* bytes, std::uint32_t length) noexcept
    {
        std::memcpy(presetOut, bytes, length);
        storeRelease(presetOutLength, length);
    }
};

static_assert(sizeof(InstrumentMidiEvent) == 12);
static_assert(offsetof(InstrumentMidiEvent, kind) == 0);
static_assert(offsetof(InstrumentMidiEvent, channel) == 1);
static_assert(offsetof(InstrumentMidiEvent, number) == 2);
static_assert(offsetof(InstrumentMidiEvent, velocity) == 3);
static_assert(offsetof(InstrumentMidiEvent, value) == 4);
static_assert(offsetof(InstrumentMidiEvent, valueHigh) == 5);
static_assert(offsetof(InstrumentMidiEvent, frameOffset) == 6);
static_assert(offsetof(InstrumentMidiEvent, unused) == 8);
static_assert(sizeof(InstrumentCommand) == 1040);
static_assert(offsetof(InstrumentCommand, code) == 0);
static_assert(offsetof(InstrumentCommand, unused) == 4);

static_assert(offsetof(InstrumentExchangeBlock, wakeAnnounce) == 0);
static_assert(offsetof(InstrumentExchangeBlock, renderedBlocks) == 4);
static_assert(offsetof(InstrumentExchangeBlock, hostSleeping) == 8);
static_assert(offsetof(InstrumentExchangeBlock, engineSleeping) == 12);
static_assert(offsetof(InstrumentExchangeBlock, frameOffsetAnnounce) == 16);
static_assert(offsetof(InstrumentExchangeBlock, transportAnnounce) == 20);
static_assert(offsetof(InstrumentExchangeBlock, transportPending) == 24);
static_assert(offsetof(InstrumentExchangeBlock, transport) == 32);
static_assert(offsetof(InstrumentExchangeBlock, reserved104) == 104);
static_assert(offsetof(InstrumentExchangeBlock, midiEvents) == 2064);
static_assert(offsetof(InstrumentExchangeBlock, midiEventCount) == 2832);
static_assert(offsetof(InstrumentExchangeBlock, commandSlots) == 2836);
static_assert(offsetof(InstrumentExchangeBlock, commandCount) == 11156);
static_assert(offsetof(InstrumentExchangeBlock, reserved11160) == 11160);
static_assert(offsetof(InstrumentExchangeBlock, hostHeartbeat) == 11164);
static_assert(offsetof(InstrumentExchangeBlock, reserved11168) == 11168);
static_assert(offsetof(InstrumentExchangeBlock, latestBuffer) == 28328);
static_assert(offsetof(InstrumentExchangeBlock, renderBuffers) == 28332);
static_assert(offsetof(InstrumentExchangeBlock, presetIn) == 32428);
static_assert(offsetof(InstrumentExchangeBlock, presetInLength) == 97964);
static_assert(offsetof(InstrumentExchangeBlock, presetOut) == 97968);
static_assert(offsetof(InstrumentExchangeBlock, presetOutLength) == 163504);
static_assert(offsetof(InstrumentExchangeBlock, bufferTaken) == 163508);
static_assert(offsetof(InstrumentExchangeBlock, reserved163516) == 163516);
static_assert(sizeof(InstrumentExchangeBlock) == InstrumentExchangeBlock::kSize);
static_assert(std::atomic_ref<std::uint32_t>::required_alignment <= alignof(std::uint32_t));
