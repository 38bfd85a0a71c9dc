/*
 * Times a 2 KiB exchange between two Windows processes that share a named mapping. run creates the
 * mapping and starts this executable again as the partner, which enters partnerMain and reports
 * ready. Each round then writes the request and raises `ping`; the partner copies the data to
 * `reply` and raises `pong` to the same number. Both sides go through Channel, which either polls
 * the counters or sleeps on their events. Setting `stop` ends the partner.
 */
#include "bench/EventPingPong.h"

#include "bench/PacedRounds.h"
#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/ExecutablePath.h"
#include "platform/ProcessWatch.h"
#include "platform/SharedMemory.h"
#include "platform/WordWake.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>
#include <windows.h>

namespace {

constexpr std::size_t kFloats = 512; // 2 KiB
constexpr std::int64_t kGiveUpNs = 1'000'000'000;
// One sleep lasts a tenth of the give-up time, so the loop rechecks the word, `stop` and the clock
// even if no wake-up arrives.
constexpr std::int64_t kSleepNs = 100'000'000;
constexpr std::int64_t kPartnerStartNs = 20'000'000'000; // a cold Wine process can take seconds

struct SharedPair {
    // The two counters sit 64 bytes apart, so that the sides do not slow each other by writing to
    // one cache line.
    alignas(64) std::uint32_t ping;
    alignas(64) std::uint32_t pong;
    std::uint32_t stop;
    std::uint32_t partnerReady;
    float request[kFloats];
    float reply[kFloats];
};

// Acquire pairs with the release in Channel::store: whoever sees a new counter value also sees the
// data written before it.
std::uint32_t load(std::uint32_t& word) { return std::atomic_ref<std::uint32_t>(word).load(std::memory_order_acquire); }

/// One side's view: the mapping and the events of both counters.
struct Channel {
    // Declared ahead of the wakes, which were given addresses inside the mapping, so that it is
    // destroyed after them.
    std::unique_ptr<platform::SharedMemory> memory;
    SharedPair* pair = nullptr;
    std::unique_ptr<platform::WordWake> pingWake;
    std::unique_ptr<platform::WordWake> pongWake;
    EventPingPong::Wait wait = EventPingPong::Wait::spin;

    bool open(const std::string& name, EventPingPong::Wait how)
    {
        wait = how;
        memory = platform::SharedMemory::createOrOpen(name, sizeof(SharedPair));
        if (!memory)
            return false;
        pair = static_cast<SharedPair*>(memory->data());
        pingWake = platform::WordWake::open(&pair->ping, name + ".ping");
        pongWake = platform::WordWake::open(&pair->pong, name + ".pong");
        return pingWake && pongWake;
    }

    void store(std::uint32_t& word, std::uint32_t value, platform::WordWake& wake)
    {
        // The value must be stored before the wake-up, or the other side could wake, read the old
        // value and sleep again.
        std::atomic_ref<std::uint32_t>(word).store(value, std::memory_order_release);
        if (wait == EventPingPong::Wait::event)
            wake.wake();
    }

    /// Waits until `word` reads `value` or stop is set; false after a second.
    bool waitFor(std::uint32_t& word, std::uint32_t value, platform::WordWake& wake)
    {
        std::int64_t begin = platform::monotonicNs();
        for (;;) {
            std::uint32_t seen = load(word);
            // True also when stopping, so a caller that can be stopped has to check `stop` before
            // it uses the data.
            if (seen == value || load(pair->stop) != 0)
                return true;
            if (platform::monotonicNs() - begin > kGiveUpNs)
                return false;
            if (wait == EventPingPong::Wait::event)
                wake.wait(seen, kSleepNs);
            else
                YieldProcessor();
        }
    }
};

bool waitForPartner(SharedPair& pair, platform::ChildProcess& partner)
{
    std::int64_t deadline = platform::monotonicNs() + kPartnerStartNs;
    while (load(pair.partnerReady) == 0) {
        // A partner that exits before it reports ready ends the wait at once rather than after 20
        // s.
        if (platform::monotonicNs() > deadline || partner.waitForExit(0))
            return false;
        platform::sleepMs(5);
    }
    return true;
}

} // namespace

int EventPingPong::partnerMain(const std::string& name, Wait wait, std::uint32_t parentPid)
{
    platform::ProcessWatch parent(parentPid);
    Channel channel;
    if (!channel.open(name, wait)) {
        std::fprintf(stderr, "ping-pong partner: mapping or events of %s not opened\n", name.c_str());
        return 1;
    }
    SharedPair& pair = *channel.pair;
    std::atomic_ref<std::uint32_t>(pair.partnerReady).store(1, std::memory_order_release);
    // Counts in step with the rounds of run, which start at 1 because the counters start at 0.
    for (std::uint32_t expected = 1;; ++expected) {
        // A second without a new round may just be a pause, so the partner gives up only when its
        // parent is gone.
        while (!channel.waitFor(pair.ping, expected, *channel.pingWake))
            if (!parent.alive())
                return 1;
        if (load(pair.stop) != 0)
            return 0;
        std::memcpy(pair.reply, pair.request, sizeof pair.reply);
        channel.store(pair.pong, expected, *channel.pongWake);
    }
}

Distribution EventPingPong::run(Wait wait, int rounds, std::int64_t periodNs)
{
    static int runs = 0;
    // Process id and run number make a new name for each call, so no run meets counters left by an
    // earlier one.
    std::string name
        = "tidewell-bench-pingpong-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++runs);
    Channel channel;
    if (!channel.open(name, wait)) {
        std::fprintf(stderr, "ping-pong: mapping or events of %s not created\n", name.c_str());
        return {};
    }
    SharedPair& pair = *channel.pair;
    std::string error;
    auto partner = platform::ChildProcess::start(platform::executablePath(),
        { "partner", name, word(wait), std::to_string(platform::currentProcessId()) }, {}, error);
    if (!partner || !waitForPartner(pair, *partner)) {
        std::fprintf(stderr, "ping-pong: partner not started: %s\n", error.c_str());
        return {};
    }
    auto fill = [&](std::uint32_t round) {
        for (std::size_t i = 0; i < kFloats; ++i)
            pair.request[i] = static_cast<float>(round + i);
    };
    auto trip = [&](std::uint32_t round) {
        channel.store(pair.ping, round, *channel.pingWake);
        if (channel.waitFor(pair.pong, round, *channel.pongWake))
            return true;
        std::fprintf(stderr, "ping-pong: no answer to round %u\n", round);
        return false;
    };
    std::vector<double> micros = timePacedRounds(rounds, periodNs, fill, trip);
    // Wakes the ping event, since that is the one the partner sleeps on; a partner that has not
    // left after five seconds is killed.
    channel.store(pair.stop, 1, *channel.pingWake);
    if (!partner->waitForExit(5000))
        partner->kill();
    return Distribution::of(std::move(micros));
}
