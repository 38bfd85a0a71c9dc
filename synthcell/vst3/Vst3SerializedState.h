#pragma once

#include <cstdint>
#include <span>
#include <vector>

/// The bytes behind a VST3 instrument's serialized state: a big-endian
/// component length, the component bytes, a big-endian controller length and
/// the controller bytes. Bytes after the controller block are ignored.
struct Vst3SerializedState {
    enum class ReadResult { ok, tooShort, badCompLen, badCtrlLen };

    std::vector<std::uint8_t> component;
    std::vector<std::uint8_t> controller;

    std::vector<std::uint8_t> toBytes() const;

    /// Reads `bytes` into `state`. Both lengths are checked before anything is
    /// taken, so `state` changes only on `ok`.
    static ReadResult read(std::span<const std::uint8_t> bytes, Vst3SerializedState& state);
};
