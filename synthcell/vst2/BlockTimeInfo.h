#pragma once

#include "common/TransportRecord.h"
#include "synthcell/vst2/Vst2Interface.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

/// The time record of the block a VST2 instrument renders with the engine's
/// transport, as audioMasterGetTime answers it. The host's main thread
/// publishes it before each block; a plug-in asks from any of its threads,
/// and each thread gets a copy of its own with the validity flags it asked
/// for, so that no request waits on a lock or rewrites another thread's
/// answer. The records of the last few blocks are kept in a ring of slots,
/// each word by word behind a version count that is odd while the slot is
/// written: a reader that sees the count of its slot change reads the newest
/// slot again, and a writer comes back to a slot only blocks later.
/// One effect at a time has a transport (synthcell hosts one); the requests of
/// every other effect are answered as before (SharedTimeInfo).
class BlockTimeInfo {
public:
    /// The record of a block at `transport` and `sampleRate`: positions,
    /// tempo, time signature, bar start, the cycle while it is on, the system
    /// time when there is one, the playing, recording and cycle states, and
    /// "changed" when `jumped` (the play state or the position moved other
    /// than by playing on). Its flags hold every validity flag it has.
    static vst2::VstTimeInfo recordOf(const TransportRecord& transport, double sampleRate, bool jumped) noexcept;

    /// Makes `record` the answer to `effect`'s requests, until the next
    /// publication or withdraw. One thread publishes.
    void publish(const vst2::AEffect* effect, const vst2::VstTimeInfo& record) noexcept;
    /// `effect`'s requests are answered as before any publication.
    void withdraw(const vst2::AEffect* effect) noexcept;

    /// The calling thread's copy of the record published for `effect`, with
    /// those of the validity flags in `wanted` that the record has; it stays
    /// as it is until the thread asks again. Null when `effect` has none.
    vst2::VstTimeInfo* answer(const vst2::AEffect* effect, vst2::VstIntPtr wanted) noexcept;

private:
    static constexpr std::size_t kWords = sizeof(vst2::VstTimeInfo) / sizeof(std::uint64_t);
    static_assert(kWords * sizeof(std::uint64_t) == sizeof(vst2::VstTimeInfo));
    static constexpr std::uint32_t kSlots = 4;

    struct Slot {
        std::atomic<std::uint32_t> version { 0 };
        std::array<std::atomic<std::uint64_t>, kWords> words {};
    };

    bool read(const Slot& slot, vst2::VstTimeInfo& record) const noexcept;

    std::atomic<const vst2::AEffect*> owner { nullptr };
    std::atomic<std::uint32_t> latest { 0 }; ///< the publication whose slot is newest
    std::array<Slot, kSlots> slots {};
};

/// The record of the process.
BlockTimeInfo& blockTimeInfo();
