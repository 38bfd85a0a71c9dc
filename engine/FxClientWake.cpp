#include "engine/FxClientWake.h"

#include <algorithm>

namespace tidewell {

using Block = FxExchangeBlock;

namespace {

// Long enough to catch a bridge that has to wake up before it answers; a
// bridge that recently took longer (a slow chain) is slept for at once.
constexpr std::int64_t kMaxSpinNs = 200'000;

} // namespace

FxClientWake::FxClientWake(FxExchangeBlock& block, const std::string& name)
    : output(block.outWrite, block.engineSleeping, Block::kSleepOnOutput, name + ".wake.out")
    , inputRoom(block.inRead, block.engineSleeping, Block::kSleepOnInputRoom, name + ".wake.inroom")
    , bridgeInput(block.inWrite, block.bridgeSleeping, Block::kSleepOnInput, name + ".wake.in")
    , bridgeOutputRoom(block.outRead, block.bridgeSleeping, Block::kSleepOnOutputRoom, name + ".wake.room")
{ }

void FxClientWake::announce(FxExchangeBlock& block) noexcept
{
    shared::storeRelease(block.wakeAnnounce, Block::kWakeMagic);
}

void FxClientWake::waitForOutput(std::uint32_t seen, std::int64_t spinNs, std::int64_t sleepNs) noexcept
{
    output.waitAdaptive(seen, std::max(spinNs, kMaxSpinNs), sleepNs);
}

void FxClientWake::waitForInputRoom(std::uint32_t seen, std::int64_t spinNs, std::int64_t sleepNs) noexcept
{
    inputRoom.waitAdaptive(seen, std::max(spinNs, kMaxSpinNs), sleepNs);
}

} // namespace tidewell
