/*
 * Binds four waits to one exchange block, two that this side sleeps on and two through which it
 * wakes the bridge, and passes each sleep on with the counter value the caller last saw.
 */
#include "engine/src/fx/FxClientWake.h"

namespace tidewell {

using Block = FxExchangeBlock;

FxClientWake::FxClientWake(FxExchangeBlock& block, const std::string& name)
    : output(block, fxprotocol::kEngineOutput, name)
    , inputRoom(block, fxprotocol::kEngineInputRoom, name)
    , bridgeInput(block, fxprotocol::kBridgeInput, name)
    , bridgeOutputRoom(block, fxprotocol::kBridgeOutputRoom, name)
{ }

void FxClientWake::announce(FxExchangeBlock& block) noexcept
{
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
