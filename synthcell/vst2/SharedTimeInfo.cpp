/*
 * Hands plug-ins a time record that moves on by one block per request, at a fixed tempo of 120.
 * Filling and advancing happen in one turn of the spin lock.
 */
#include "synthcell/vst2/SharedTimeInfo.h"

#include <thread>

namespace {

constexpr double kTempo = 120.0;

} // namespace

void SharedTimeInfo::lock() const noexcept
{
    while (busy.test_and_set(std::memory_order_acquire)) {
        // Waits on plain reads and retries the exchange once the flag looks free, which spares the
        // cores cache traffic.
        while (busy.test(std::memory_order_relaxed))
            std::this_thread::yield();
    }
}

void SharedTimeInfo::unlock() const noexcept { busy.clear(std::memory_order_release); }

vst2::VstTimeInfo* SharedTimeInfo::advance(double sampleRate, std::uint32_t blockSize) noexcept
{
    lock();
    record = {};
    record.samplePos = samplePosition;
    record.sampleRate = sampleRate;
    record.nanoSeconds = samplePosition / sampleRate * 1e9;
    record.tempo = kTempo;
    // Quarter notes: sample 44100 at 44100 Hz is one second, so 44100 * 120 / 60 / 44100 = 2.
    record.ppqPos = samplePosition * kTempo / 60.0 / sampleRate;
    record.flags = vst2::kVstTransportChanged | vst2::kVstTransportRecording;
    samplePosition += static_cast<double>(blockSize);
    unlock();
    return &record;
}

double SharedTimeInfo::position() const noexcept
{
    lock();
    double value = samplePosition;
    unlock();
    return value;
}

SharedTimeInfo& sharedTimeInfo()
{
    static SharedTimeInfo timeInfo;
    return timeInfo;
}
