#include "rackrunner/exchange/BridgeWake.h"

#include "platform/Clock.h"
#include "platform/ProcessWatch.h"

#include <algorithm>

namespace {

constexpr std::int64_t kPeriodNs = 1'000'000; // the loop's poll period
// The waits spin as long as the engine has recently taken to answer: offline
// it sends more within microseconds and is caught awake; at real-time pacing
// it answers a block period later and the bridge goes straight to sleep. The
// bound covers an engine that has to wake up first, so that two sides which
// both went to sleep get back to answering each other awake.
constexpr std::int64_t kMaxSpinNs = 200'000;

} // namespace

BridgeWake::BridgeWake(FxExchangeBlock& view, const std::string& shmName, platform::ProcessWatch& parent)
    : parent(parent)
{
    if (shared::loadAcquire(view.wakeAnnounce) != FxExchangeBlock::kWakeMagic)
        return;
    input.emplace(view, fxprotocol::kBridgeInput, shmName);
    outputRoom.emplace(view, fxprotocol::kBridgeOutputRoom, shmName);
    engineInputRoom.emplace(view, fxprotocol::kEngineInputRoom, shmName);
    engineOutput.emplace(view, fxprotocol::kEngineOutput, shmName);
    input->alsoEndSleepsFor({ &parent, false });
    outputRoom->alsoEndSleepsFor({ &parent, false });
}

void BridgeWake::waitForInput(std::uint32_t inWrite) noexcept
{
    if (!input) {
        sleepPeriod();
        return;
    }
    waitPacedForInput(inWrite);
    latest = input->lastSleepSaw();
}

// An engine at real-time pacing sends once per block period: the wait
// sleeps until just before the send it expects and spins through it.
void BridgeWake::waitPacedForInput(std::uint32_t inWrite) noexcept
{
    if (auto window = paceOfInput.next()) {
        std::int64_t now = platform::monotonicNs();
        if (now < window->from) {
            bool toWindow = window->from - now <= kPeriodNs;
            bool sent = input->wait(inWrite, 0, std::min(window->from - now, kPeriodNs));
            if (toWindow && !sent)
                paceOfInput.wokeUp(window->from, platform::monotonicNs());
            return;
        }
        if (now < window->until) {
            input->wait(inWrite, window->until - now, kPeriodNs);
            return;
        }
    }
    input->waitAdaptive(inWrite, kMaxSpinNs, kPeriodNs);
}

void BridgeWake::waitForOutputRoom(std::uint32_t outRead) noexcept
{
    if (outputRoom) {
        outputRoom->waitAdaptive(outRead, kMaxSpinNs, kPeriodNs);
        latest = outputRoom->lastSleepSaw();
    } else {
        sleepPeriod();
    }
}

void BridgeWake::sleepPeriod() noexcept { latest = { .processRunning = parent.sleepWatching(kPeriodNs) }; }

void BridgeWake::inputTaken() noexcept
{
    if (!engineInputRoom)
        return;
    paceOfInput.arrived(platform::monotonicNs());
    engineInputRoom->wakeIfAsleep();
}

void BridgeWake::outputGiven() noexcept
{
    if (engineOutput)
        engineOutput->wakeIfAsleep();
}
