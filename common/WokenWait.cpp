#include "common/WokenWait.h"

#include "platform/CpuPause.h"

#include "platform/Clock.h"

#include <algorithm>
#include <atomic>

namespace {

/// The shortest spin for a peer that answers within the bound: about what a
/// sleep and its wake-up cost, so that a quick peer's jitter (a few answers
/// slower than the rest) does not send the waiter to sleep.
constexpr std::int64_t kMinSpinNs = 30'000;

std::uint32_t load(std::uint32_t& word) { return std::atomic_ref<std::uint32_t>(word).load(std::memory_order_acquire); }

} // namespace

WokenWait::WokenWait(std::uint32_t& counter, std::uint32_t& sleepWord, std::uint32_t bit, const std::string& eventName)
    : counter(counter)
    , sleepWord(sleepWord)
    , bit(bit)
    , wake(platform::WordWake::open(&counter, eventName))
{ }

bool WokenWait::wait(std::uint32_t seen, std::int64_t spinNs, std::int64_t sleepNs) noexcept
{
    return waitFrom(platform::monotonicNs(), seen, spinNs, sleepNs);
}

void WokenWait::waitAdaptive(std::uint32_t seen, std::int64_t maxSpinNs, std::int64_t sleepNs) noexcept
{
    std::int64_t begin = platform::monotonicNs();
    waitFrom(begin, seen, spinBudget(maxSpinNs), sleepNs);
    // One late answer (the peer was preempted) keeps the spin off for a few
    // waits only: it counts as no more than twice the bound.
    std::int64_t answer = std::min(platform::monotonicNs() - begin, 2 * maxSpinNs);
    recentAnswerNs = std::max(answer, recentAnswerNs - recentAnswerNs / 8);
}

std::int64_t WokenWait::spinBudget(std::int64_t maxSpinNs) const noexcept
{
    if (recentAnswerNs > maxSpinNs)
        return 0;
    return std::min(maxSpinNs, std::max(kMinSpinNs, 2 * recentAnswerNs));
}

bool WokenWait::waitFrom(std::int64_t begin, std::uint32_t seen, std::int64_t spinNs, std::int64_t sleepNs) noexcept
{
    lastSeen = {};
    while (load(counter) == seen) {
        if (platform::monotonicNs() - begin >= spinNs)
            break;
        platform::cpuPause();
    }
    if (load(counter) != seen)
        return true;
    if (wake == nullptr) { // no event: the plain sleep of the period
        platform::sleepUntilNs(platform::monotonicNs() + sleepNs);
        return load(counter) != seen;
    }
    std::atomic_ref<std::uint32_t> announce(sleepWord);
    announce.store(bit, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    lastSeen = wake->wait(seen, sleepNs, also);
    announce.store(0, std::memory_order_relaxed);
    return load(counter) != seen;
}

void WokenWait::wakeIfAsleep() noexcept
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (wake != nullptr && (load(sleepWord) & bit) != 0)
        wake->wake();
}
