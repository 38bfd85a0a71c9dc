#pragma once

#include "common/TransportRecord.h"
#include "rackrunner/exchange/FxExchangeBlock.h"

#include <cstdint>

/// The transport beside the exchange block, for an engine that announces it:
/// the engine creates it, names it in the job (kJobTransportBlock) and writes
/// the record of each input block into the record of that block's input slot
/// before it publishes the block (inWrite, release); rackrunner copies it out
/// after taking the block (inWrite, acquire) and before handing the slot back
/// (inRead, release), and checks it before use. `magic` is written last.
struct FxTransportBlock {
    static constexpr std::uint32_t kMagic = 0x52545754u; // "TWTR" in memory order

    std::uint32_t magic; // E
    std::uint32_t reserved; // E: 0
    TransportRecord records[FxExchangeBlock::kInSlots]; // E

    /// The record of input slot `counter` AND 3.
    TransportRecord& record(std::uint32_t counter) noexcept
    {
        return records[counter & (FxExchangeBlock::kInSlots - 1)];
    }
};

static_assert(offsetof(FxTransportBlock, records) == 8);
static_assert(sizeof(FxTransportBlock) == 8 + 4 * 72);
