#pragma once

#include "synthcell/host/InstrumentExchangeBlock.h"

#include <functional>
#include <string>

namespace tidewell {

/// Copies synthcell's published state (presetOut and presetOutLength) out of
/// the exchange block. Nothing in the block guards a publication: synthcell
/// rewrites presetOut in place and then stores the length, so a copy taken
/// meanwhile can mix two publications. A copy counts as whole only when a
/// second copy, taken a moment later, has the same length and bytes.
/// synthcell writes a publication with one short copy of at most 64 KiB, so a
/// mixed result needs it to stall half-way for the whole pause between the copies.
class PublishedStateReader {
public:
    enum class Outcome {
        whole, ///< two copies agreed; `state()` holds the publication
        none, ///< nothing published yet (length 0), or a length synthcell never writes
        changing, ///< the two copies differed: a publication was being written
    };

    /// `pause` runs between the two copies of an attempt; by default it
    /// sleeps about a millisecond.
    explicit PublishedStateReader(InstrumentExchangeBlock& block, std::function<void()> pause = {});

    /// Takes two copies, `pause` apart, and compares them.
    Outcome attempt();

    const std::string& state() const noexcept { return first; }

private:
    bool copyInto(std::string& target);

    InstrumentExchangeBlock& block;
    std::function<void()> pause;
    std::string first;
    std::string second;
};

} // namespace tidewell
