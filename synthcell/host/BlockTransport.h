#pragma once

#include "common/TransportRecord.h"

#include <cstdint>
#include <optional>

struct InstrumentExchangeBlock;

/// The transport of the blocks synthcell renders. A record the engine wrote
/// is the transport of the next block rendered; each block after it without
/// a new record gets the one before it moved on by a block. A record that no
/// transport can hold is refused: counted, logged the first time, and the
/// blocks go on with the transport they had (none before the first valid
/// one). Main thread only; nothing here allocates, waits or makes a system
/// call but the one log line.
class BlockTransport {
public:
    BlockTransport(std::uint32_t channel, std::uint32_t blockSize, double sampleRate) noexcept;

    /// At the start of a pass: takes the engine's record when it has
    /// announced the transport and written one, and hands the word back.
    void take(InstrumentExchangeBlock& block) noexcept;

    /// The transport of the block about to be rendered; null when none.
    const TransportRecord* next() const noexcept { return upcoming ? &*upcoming : nullptr; }

    /// A block was rendered: the next one starts a block later.
    void rendered() noexcept;

    /// Records from the engine that were refused.
    std::uint64_t refusedRecords() const noexcept { return refused; }

    /// Logs how many records were refused, when there were any.
    void logSummary() const noexcept;

private:
    void refuse() noexcept;

    std::uint32_t channel;
    std::int64_t blockSize;
    double sampleRate;
    std::optional<TransportRecord> upcoming;
    std::uint64_t refused = 0;
};
