#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

/// One command record of the command ring (engine to bridge).
struct FxCommand {
    std::int32_t slot;
    char name[16];
    float value;
};

/// One report record of the report ring (bridge to engine).
struct FxReport {
    std::int32_t key;
    std::int32_t value;
};

/// The shared memory between the engine and one rackrunner process.
/// Each word has one writer; counters are free-running u32 values and a ring
/// slot is the counter masked by its slot count minus one.
struct FxExchangeBlock {
    static constexpr std::uint32_t kMagic = 0x46585254u; // "TRXF" in memory order
    static constexpr std::uint32_t kInSlots = 4;
    static constexpr std::uint32_t kOutSlots = 8;
    static constexpr std::uint32_t kCommandSlots = 8;
    static constexpr std::uint32_t kReportSlots = 8;
    static constexpr std::uint32_t kMaxFrames = 256;
    static constexpr std::int32_t kProgressKey = -2;
    /// In `wakeAnnounce`: the engine sleeps and wakes through the words below.
    static constexpr std::uint32_t kWakeMagic = 0x4B415754u; // "TWAK" in memory order
    /// Bits of `bridgeSleeping` and `engineSleeping`: what the side sleeps on.
    static constexpr std::uint32_t kSleepOnInput = 1; ///< bridge: inWrite to move
    static constexpr std::uint32_t kSleepOnOutputRoom = 2; ///< bridge: outRead to move
    static constexpr std::uint32_t kSleepOnOutput = 1; ///< engine: outWrite to move
    static constexpr std::uint32_t kSleepOnInputRoom = 2; ///< engine: inRead to move

    std::uint32_t magic; // E
    std::uint32_t bridgeState; // R
    std::uint32_t sampleRate; // E
    std::uint32_t blockSize; // E
    std::uint32_t runFlag; // E
    std::uint32_t heartbeat; // R
    std::uint32_t inWrite; // E
    std::uint32_t inRead; // R
    std::uint32_t inSlotCount; // E
    std::uint32_t outWrite; // R
    std::uint32_t outRead; // E
    std::uint32_t outSlotCount; // E
    std::uint32_t cmdWrite; // E
    std::uint32_t cmdRead; // R
    // Woken hand-overs, used only once the engine has stored kWakeMagic in
    // wakeAnnounce before magic; otherwise the bridge never touches these.
    std::uint32_t wakeAnnounce; // E
    std::uint32_t reportCount; // R
    std::uint32_t bridgeSleeping; // R
    std::uint32_t engineSleeping; // E
    float inAudio[2][kInSlots][kMaxFrames]; // E
    float outAudio[2][kOutSlots][kMaxFrames]; // R
    FxCommand cmdRing[kCommandSlots]; // E
    FxReport reportRing[kReportSlots]; // R

    /// Channel `channel` of input slot `counter` AND 3.
    float* inputSlot(int channel, std::uint32_t counter) noexcept
    {
        return inAudio[channel & 1][counter & (kInSlots - 1)];
    }

    /// Channel `channel` of output slot `counter` AND 7.
    float* outputSlot(int channel, std::uint32_t counter) noexcept
    {
        return outAudio[channel & 1][counter & (kOutSlots - 1)];
    }

    FxCommand& commandRecord(std::uint32_t counter) noexcept { return cmdRing[counter & (kCommandSlots - 1)]; }
    FxReport& reportRecord(std::uint32_t counter) noexcept { return reportRing[counter & (kReportSlots - 1)]; }
};

static_assert(sizeof(FxCommand) == 24);
static_assert(offsetof(FxCommand, slot) == 0 && offsetof(FxCommand, name) == 4 && offsetof(FxCommand, value) == 20);
static_assert(sizeof(FxReport) == 8);
static_assert(offsetof(FxReport, key) == 0 && offsetof(FxReport, value) == 4);
static_assert(offsetof(FxExchangeBlock, magic) == 0);
static_assert(offsetof(FxExchangeBlock, bridgeState) == 4);
static_assert(offsetof(FxExchangeBlock, sampleRate) == 8);
static_assert(offsetof(FxExchangeBlock, blockSize) == 12);
static_assert(offsetof(FxExchangeBlock, runFlag) == 16);
static_assert(offsetof(FxExchangeBlock, heartbeat) == 20);
static_assert(offsetof(FxExchangeBlock, inWrite) == 24);
static_assert(offsetof(FxExchangeBlock, inRead) == 28);
static_assert(offsetof(FxExchangeBlock, inSlotCount) == 32);
static_assert(offsetof(FxExchangeBlock, outWrite) == 36);
static_assert(offsetof(FxExchangeBlock, outRead) == 40);
static_assert(offsetof(FxExchangeBlock, outSlotCount) == 44);
static_assert(offsetof(FxExchangeBlock, cmdWrite) == 48);
static_assert(offsetof(FxExchangeBlock, cmdRead) == 52);
static_assert(offsetof(FxExchangeBlock, wakeAnnounce) == 56);
static_assert(offsetof(FxExchangeBlock, reportCount) == 60);
static_assert(offsetof(FxExchangeBlock, bridgeSleeping) == 64);
static_assert(offsetof(FxExchangeBlock, engineSleeping) == 68);
static_assert(offsetof(FxExchangeBlock, inAudio) == 72);
static_assert(offsetof(FxExchangeBlock, outAudio) == 8264);
static_assert(offsetof(FxExchangeBlock, cmdRing) == 24648);
static_assert(offsetof(FxExchangeBlock, reportRing) == 24840);
static_assert(sizeof(FxExchangeBlock) == 24904);

/// Shared-word access with the ordering named in the function.
namespace shared {

inline std::uint32_t loadAcquire(std::uint32_t& word) noexcept
{
    return std::atomic_ref<std::uint32_t>(word).load(std::memory_order_acquire);
}

inline void storeRelease(std::uint32_t& word, std::uint32_t value) noexcept
{
    std::atomic_ref<std::uint32_t>(word).store(value, std::memory_order_release);
}

/// Advances a counter that this side alone writes, after a full fence so the
/// payload it publishes is visible first.
inline void publishIncrement(std::uint32_t& counter) noexcept
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    std::atomic_ref<std::uint32_t> ref(counter);
    ref.store(ref.load(std::memory_order_relaxed) + 1u, std::memory_order_release);
}

} // namespace shared
