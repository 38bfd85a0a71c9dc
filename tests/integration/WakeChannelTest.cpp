// Every woken hand-over of both exchange blocks, end to end: the waiting side
// sleeps on its own view of a shared block, and the moving side's wake, made
// on another view of it, ends that sleep. Both sides build their waits from
// the protocol's channel as both programs and the engine do, so on Windows the
// wake goes through the named event that both ends name alike.
#include "common/WokenWait.h"
#include "platform/Clock.h"
#include "platform/SharedMemory.h"
#include "rackrunner/exchange/FxProtocol.h"
#include "synthcell/host/InstrumentProtocol.h"

#include "TestEnvironment.h"

#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>

namespace {

// Long enough that a sleep no wake ends is told from a woken one by far.
constexpr std::int64_t kSleepNs = 20'000'000'000;
constexpr std::int64_t kAsleepWithinNs = 10'000'000'000;

std::uint32_t load(std::uint32_t& word) { return std::atomic_ref<std::uint32_t>(word).load(std::memory_order_acquire); }

template <class Block> void expectWakeEndsSleep(const WakeChannel<Block>& channel, const std::string& blockName)
{
    SCOPED_TRACE(std::string(channel.suffix));
    auto created = platform::SharedMemory::createOrOpen(blockName, sizeof(Block));
    ASSERT_NE(created, nullptr);
    auto opened = platform::SharedMemory::openExisting(blockName, sizeof(Block));
    ASSERT_NE(opened, nullptr);
    Block& waiterView = *static_cast<Block*>(created->data());
    Block& moverView = *static_cast<Block*>(opened->data());
    WokenWait waiter(waiterView, channel, blockName);
    WokenWait mover(moverView, channel, blockName);

    const std::uint32_t seen = load(channel.counter(waiterView));
    std::atomic<std::int64_t> endedAt { 0 };
    std::thread sleeper([&] {
        waiter.wait(seen, 0, kSleepNs);
        endedAt = platform::monotonicNs();
    });
    const std::int64_t from = platform::monotonicNs();
    while ((load(channel.sleepWord(moverView)) & channel.bit) == 0 && platform::monotonicNs() - from < kAsleepWithinNs)
        std::this_thread::yield();
    const bool asleep = (load(channel.sleepWord(moverView)) & channel.bit) != 0;
    std::atomic_ref<std::uint32_t>(channel.counter(moverView)).store(seen + 1, std::memory_order_release);
    const std::int64_t wokenAt = platform::monotonicNs();
    mover.wakeIfAsleep();
    sleeper.join();

    EXPECT_TRUE(asleep) << "the waiter never said it sleeps";
    EXPECT_LT(endedAt - wokenAt, kSleepNs / 2) << "the sleep ran to its end: the wake did not reach it";
    EXPECT_EQ(load(channel.sleepWord(waiterView)) & channel.bit, 0u) << "the waiter still says it sleeps";
}

// No two waits of a block share an event: an auto-reset event's wake taken by
// the wrong sleeper is lost to the right one.
template <class Block, std::size_t count> void expectOwnEvents(const WakeChannel<Block> (&channels)[count])
{
    std::set<std::string> names;
    for (const auto& channel : channels) {
        EXPECT_NE(channel.bit, 0u) << channel.suffix;
        EXPECT_TRUE(names.insert(channel.eventName("block")).second) << channel.suffix;
    }
}

TEST(WakeChannels, EveryEffectBlockWakeEndsTheSleepOfItsWaiter)
{
    for (const auto& channel : fxprotocol::kWakeChannels)
        expectWakeEndsSleep(channel, fixtures::uniqueShmName("wake-fx"));
}

TEST(WakeChannels, EveryInstrumentBlockWakeEndsTheSleepOfItsWaiter)
{
    for (const auto& channel : instrumentprotocol::kWakeChannels)
        expectWakeEndsSleep(channel, fixtures::uniqueShmName("wake-synth"));
}

TEST(WakeChannels, EachWaitHasAnEventOfItsOwnNamedAfterTheBlock)
{
    expectOwnEvents(fxprotocol::kWakeChannels);
    expectOwnEvents(instrumentprotocol::kWakeChannels);
    // The names both ends have always used, which a running program of the
    // other side still expects.
    EXPECT_EQ(fxprotocol::kEngineOutput.eventName("fx1"), "fx1.wake.out");
    EXPECT_EQ(fxprotocol::kEngineInputRoom.eventName("fx1"), "fx1.wake.inroom");
    EXPECT_EQ(fxprotocol::kBridgeInput.eventName("fx1"), "fx1.wake.in");
    EXPECT_EQ(fxprotocol::kBridgeOutputRoom.eventName("fx1"), "fx1.wake.room");
    EXPECT_EQ(instrumentprotocol::kEngineRendered.eventName("s1"), "s1.wake.rendered");
    EXPECT_EQ(instrumentprotocol::kHostEvents.eventName("s1"), "s1.wake.events");
    EXPECT_EQ(instrumentprotocol::kHostTaken[0].eventName("s1"), "s1.wake.taken0");
    EXPECT_EQ(instrumentprotocol::kHostTaken[1].eventName("s1"), "s1.wake.taken1");
}

} // namespace
