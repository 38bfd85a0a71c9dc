#pragma once

#include "common/WakeChannel.h"
#include "platform/WordWake.h"

#include <cstdint>
#include <memory>
#include <string>

/// One direction of a woken hand-over through shared memory. The side that
/// waits for a counter to move spins briefly, then announces its sleep by
/// storing its bit in a word it alone writes and sleeps on the counter; the
/// side that moves the counter reads that word after its publishing store and
/// makes the system call that wakes the sleeper only when the bit is set, so a
/// spinning or busy peer costs nothing. The fences on both sides make sure
/// that either the sleeper sees the new counter or the mover sees the bit.
class WokenWait {
public:
    /// `counter` is the word waited on; `sleepWord` the waiter's own word, in
    /// which `bit` marks this wait; `eventName` names the Windows event.
    WokenWait(std::uint32_t& counter, std::uint32_t& sleepWord, std::uint32_t bit, const std::string& eventName);

    /// The wait of `channel` on `block`, the block being named `blockName`.
    template <class Block>
    WokenWait(Block& block, const WakeChannel<Block>& channel, const std::string& blockName)
        : WokenWait(channel.counter(block), channel.sleepWord(block), channel.bit, channel.eventName(blockName))
    { }

    /// Returns once the counter no longer reads `seen`, or after `spinNs` of
    /// polling and at most `sleepNs` of sleep; true when the counter moved.
    bool wait(std::uint32_t seen, std::int64_t spinNs, std::int64_t sleepNs) noexcept;

    /// As wait(), but spins only as long as the counter has recently taken to
    /// move (twice that, at least 30 us, at most `maxSpinNs`), and not at all
    /// when it has recently taken longer than `maxSpinNs`: a peer that answers
    /// within microseconds is caught without a sleep, one that answers later
    /// costs no spin, and a peer that has to wake up first is waited for awake.
    void waitAdaptive(std::uint32_t seen, std::int64_t maxSpinNs, std::int64_t sleepNs) noexcept;

    /// Makes the later sleeps end also for what `also` names, where the
    /// system can wait for it together (see platform::WaitAlso).
    void alsoEndSleepsFor(platform::WaitAlso ends) noexcept { also = ends; }
    /// What the latest wait's sleep found of those as it ended; nothing
    /// when that wait did not sleep.
    platform::WaitSeen lastSleepSaw() const noexcept { return lastSeen; }

    /// The mover's side, after the store that advanced the counter: wakes
    /// the waiter when it sleeps.
    void wakeIfAsleep() noexcept;

private:
    bool waitFrom(std::int64_t begin, std::uint32_t seen, std::int64_t spinNs, std::int64_t sleepNs) noexcept;
    std::int64_t spinBudget(std::int64_t maxSpinNs) const noexcept;

    std::uint32_t& counter;
    std::uint32_t& sleepWord;
    std::uint32_t bit;
    std::unique_ptr<platform::WordWake> wake;
    /// How long the counter took to move in the recent adaptive waits: the
    /// newest wait's time or 7/8 of the previous figure, the larger.
    std::int64_t recentAnswerNs = 0;
    platform::WaitAlso also;
    platform::WaitSeen lastSeen;
};
