#pragma once

#include <cstdint>
#include <optional>

/// The block size word of the exchange block, accepted only within 1..256 so
/// it never sizes a copy beyond a slot. One gate serves the start-up and the
/// whole run, so each refused value is logged once, until another value comes.
class BlockSizeGate {
public:
    /// `word` when it is within 1..256; otherwise `current`, logging the
    /// refusal unless the same value was refused last.
    std::uint32_t accept(std::uint32_t word, std::uint32_t current);

private:
    std::optional<std::uint32_t> lastRefused;
};
