/*
 * Binds each ring counter in the exchange block to a sleeping flag and a named wait, two for the
 * engine to sleep on and two through which it wakes the bridge.
 */
#include "engine/FxClientWake.h"

namespace tidewell {

using Block = FxExchangeBlock;

FxClientWake::FxClientWake(FxExchangeBlock& block, const std::string& name)
    : output(block.outWrite, block.engineSleeping, Block::kSleepOnOutput, name + ".wake.out")
    , inputRoom(block.inRead, block.engineSleeping, Block::kSleepOnInputRoom, name + ".wake.inroom")
    , bridgeInput(block.inWrite, block.bridgeSleeping, Block::kSleepOnInput, name + ".wake.in")
    , bridgeOutputRoom(block.outRead, block.bridgeSleeping, Block::kSleepOnOutputRoom, name + ".wake.room")
{ }

void FxClientWake::announce(FxExchangeBlock& block) noexcept
{
    // The release store keeps earlier writes to the block visible to a reader that acquires this
    // value.
    shared::storeRelease(block.wakeAnnounce, Block::kWakeMagic);
}

void FxClientWake::waitForOutput(std::uint32_t seen, std::int64_t spinNs, std::int64_t sleepNs) noexcept
{
    output.wait(seen, spinNs, sleepNs);
}

void FxClientWake::waitForInputRoom(std::uint32_t seen, std::int64_t spinNs, std::int64_t sleepNs) noexcept
{
    inputRoom.wait(seen, spinNs, sleepNs);
}

} // namespace tidewell
