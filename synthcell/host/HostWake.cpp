/*
 * Chooses between plain sleeps and woken waits for the main loop. The waits are built once, when
 * the engine's announcement is found, and from then on serve the taken buffers, the silent sleep
 * and the wake after a block.
 */
#include "synthcell/host/HostWake.h"

#include "platform/Clock.h"
#include "platform/ProcessWatch.h"

using Block = InstrumentExchangeBlock;

namespace {

constexpr int kEngineWaitMs = 1; // the prescribed poll while the engine holds a block
constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::int64_t kSpinNs = 20'000; // an engine that takes the block at once costs no sleep

} // namespace

HostWake::HostWake(InstrumentExchangeBlock& block, std::string shmName, platform::ProcessWatch& parent)
    : block(block)
    , name(std::move(shmName))
    , parent(parent)
{
    checkAnnounced();
}

void HostWake::checkAnnounced()
{
    if (enabled() || Block::loadAcquire(block.wakeAnnounce) != Block::kWakeMagic)
        return;
    // enabled() looks at events alone, so that one is built after the others it answers for.
    taken[0].emplace(block, instrumentprotocol::kHostTaken[0], name);
    taken[1].emplace(block, instrumentprotocol::kHostTaken[1], name);
    engineRendered.emplace(block, instrumentprotocol::kEngineRendered, name);
    events.emplace(block, instrumentprotocol::kHostEvents, name);
    events->alsoEndSleepsFor({ &parent, true });
}

void HostWake::waitForTaken(std::uint32_t buffer, std::uint32_t seen) noexcept
{
    // Spins for 20 µs, then sleeps for up to 1 ms; the caller looks at the count again either way.
    if (enabled())
        taken[buffer & 1]->wait(seen, kSpinNs, kEngineWaitMs * kNsPerMs);
    else
        platform::sleepMs(kEngineWaitMs);
}

platform::WaitSeen HostWake::idle(int ms) noexcept
{
    if (!enabled())
        return { .processRunning = parent.sleepWatching(ms * kNsPerMs) };
    // Sleeps only while the event count is still 0, without spinning first.
    events->wait(0, 0, ms * kNsPerMs);
    return events->lastSleepSaw();
}

void HostWake::blockAnnounced() noexcept
{
    if (engineRendered)
        engineRendered->wakeIfAsleep();
}
