#pragma once

#include "synthcell/vst2/Vst2Interface.h"

#include <atomic>
#include <cstdint>

/// The one time record that every plug-in of the process is handed for
/// audioMasterGetTime, with its running sample position. Each request
/// rewrites the record and advances the position by one block; requests from
/// several threads take turns, so no two fill the record at once.
class SharedTimeInfo {
public:
    /// Fills the record for the position reached so far, then advances the
    /// position by `blockSize`. The pointer stays valid for the process's life.
    vst2::VstTimeInfo* advance(double sampleRate, std::uint32_t blockSize) noexcept;

    /// The position the next request will report.
    double position() const noexcept;

private:
    void lock() const noexcept;
    void unlock() const noexcept;

    // A spin lock: the turn is a few dozen instructions and may be taken on a
    // plug-in's audio thread, which must not sleep on a mutex.
    mutable std::atomic_flag busy = ATOMIC_FLAG_INIT;
    vst2::VstTimeInfo record {};
    double samplePosition = 0.0;
};

/// The record of the process.
SharedTimeInfo& sharedTimeInfo();
