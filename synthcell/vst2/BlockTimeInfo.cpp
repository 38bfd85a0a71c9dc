#include "synthcell/vst2/BlockTimeInfo.h"

#include <cstring>

using vst2::VstTimeInfo;

namespace {

constexpr std::int32_t kValidityFlags = vst2::kVstNanosValid | vst2::kVstPpqPosValid | vst2::kVstTempoValid
    | vst2::kVstBarsValid | vst2::kVstCyclePosValid | vst2::kVstTimeSigValid | vst2::kVstSmpteValid
    | vst2::kVstClockValid;

/// Reads of a slot that was being written at the same time, before the
/// thread makes do with its last answer: only a reader that is held up while
/// the writer publishes several blocks reads more than once.
constexpr int kReadAttempts = 64;

// Each thread's answer: a plug-in keeps the pointer until it asks again.
thread_local VstTimeInfo threadAnswer {};

constinit BlockTimeInfo processRecord;

} // namespace

VstTimeInfo BlockTimeInfo::recordOf(const TransportRecord& transport, double sampleRate, bool jumped) noexcept
{
    VstTimeInfo record {};
    record.samplePos = static_cast<double>(transport.positionSamples);
    record.sampleRate = sampleRate;
    record.ppqPos = transport.positionQuarters;
    record.tempo = transport.tempo;
    record.barStartPos = transport.barStartQuarters;
    record.timeSigNumerator = transport.numerator;
    record.timeSigDenominator = transport.denominator;
    record.flags = vst2::kVstPpqPosValid | vst2::kVstTempoValid | vst2::kVstBarsValid | vst2::kVstTimeSigValid;
    if (transport.systemTimeNs != 0) {
        record.nanoSeconds = static_cast<double>(transport.systemTimeNs);
        record.flags |= vst2::kVstNanosValid;
    }
    if (transport.flags & TransportRecord::kCycle) {
        record.cycleStartPos = transport.cycleStartQuarters;
        record.cycleEndPos = transport.cycleEndQuarters;
        record.flags |= vst2::kVstTransportCycleActive | vst2::kVstCyclePosValid;
    }
    if (transport.flags & TransportRecord::kPlaying)
        record.flags |= vst2::kVstTransportPlaying;
    if (transport.flags & TransportRecord::kRecording)
        record.flags |= vst2::kVstTransportRecording;
    if (jumped)
        record.flags |= vst2::kVstTransportChanged;
    return record;
}

void BlockTimeInfo::publish(const vst2::AEffect* effect, const VstTimeInfo& record) noexcept
{
    std::array<std::uint64_t, kWords> bytes;
    std::memcpy(bytes.data(), &record, sizeof record);
    const std::uint32_t publication = latest.load(std::memory_order_relaxed) + 1;
    Slot& slot = slots[publication % kSlots];
    const std::uint32_t start = slot.version.load(std::memory_order_relaxed);
    slot.version.store(start + 1, std::memory_order_relaxed);
    // The odd count is seen before any new word.
    std::atomic_thread_fence(std::memory_order_release);
    for (std::size_t i = 0; i < kWords; ++i)
        slot.words[i].store(bytes[i], std::memory_order_relaxed);
    slot.version.store(start + 2, std::memory_order_release);
    latest.store(publication, std::memory_order_release);
    owner.store(effect, std::memory_order_release);
}

void BlockTimeInfo::withdraw(const vst2::AEffect* effect) noexcept
{
    owner.compare_exchange_strong(effect, nullptr, std::memory_order_acq_rel);
}

// A whole copy of the slot, or false when it was being written meanwhile.
bool BlockTimeInfo::read(const Slot& slot, VstTimeInfo& record) const noexcept
{
    const std::uint32_t before = slot.version.load(std::memory_order_acquire);
    if (before & 1u)
        return false;
    std::array<std::uint64_t, kWords> bytes;
    for (std::size_t i = 0; i < kWords; ++i)
        bytes[i] = slot.words[i].load(std::memory_order_relaxed);
    // Every word is read before the count is looked at again.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (slot.version.load(std::memory_order_relaxed) != before)
        return false;
    std::memcpy(&record, bytes.data(), sizeof record);
    return true;
}

VstTimeInfo* BlockTimeInfo::answer(const vst2::AEffect* effect, vst2::VstIntPtr wanted) noexcept
{
    if (effect == nullptr || owner.load(std::memory_order_acquire) != effect)
        return nullptr;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        if (!read(slots[latest.load(std::memory_order_acquire) % kSlots], threadAnswer))
            continue;
        const auto asked = static_cast<std::int32_t>(wanted & kValidityFlags);
        threadAnswer.flags &= ~kValidityFlags | asked;
        return &threadAnswer;
    }
    return &threadAnswer;
}

BlockTimeInfo& blockTimeInfo() { return processRecord; }
