#include "rackrunner/exchange/BridgeWake.h"

#include "platform/Clock.h"

namespace {

constexpr std::int64_t kPeriodNs = 1'000'000; // the loop's poll period
// A peer that answers at once is caught without a sleep. Right after blocks
// went out the engine is likely to send more within microseconds (offline it
// always does), so it spins then; an idle bridge goes straight to sleep.
constexpr std::int64_t kIdleSpinNs = 0;
constexpr std::int64_t kBusySpinNs = 50'000;

} // namespace

BridgeWake::BridgeWake(FxExchangeBlock& view, const std::string& shmName)
{
    if (shared::loadAcquire(view.wakeAnnounce) != FxExchangeBlock::kWakeMagic)
        return;
    using Block = FxExchangeBlock;
    input.emplace(view.inWrite, view.bridgeSleeping, Block::kSleepOnInput, shmName + ".wake.in");
    outputRoom.emplace(view.outRead, view.bridgeSleeping, Block::kSleepOnOutputRoom, shmName + ".wake.room");
    engineInputRoom.emplace(view.inRead, view.engineSleeping, Block::kSleepOnInputRoom, shmName + ".wake.inroom");
    engineOutput.emplace(view.outWrite, view.engineSleeping, Block::kSleepOnOutput, shmName + ".wake.out");
}

void BridgeWake::waitForInput(std::uint32_t inWrite, bool justBusy) noexcept
{
    if (input)
        input->wait(inWrite, justBusy ? kBusySpinNs : kIdleSpinNs, kPeriodNs);
    else
        sleepPeriod();
}

void BridgeWake::waitForOutputRoom(std::uint32_t outRead) noexcept
{
    if (outputRoom)
        outputRoom->wait(outRead, kBusySpinNs, kPeriodNs);
    else
        sleepPeriod();
}

void BridgeWake::sleepPeriod() noexcept { platform::sleepUntilNs(platform::monotonicNs() + kPeriodNs); }

void BridgeWake::inputTaken() noexcept
{
    if (engineInputRoom)
        engineInputRoom->wakeIfAsleep();
}

void BridgeWake::outputGiven() noexcept
{
    if (engineOutput)
        engineOutput->wakeIfAsleep();
}
