/*
 * Measures how fast two Linux processes can hand 2 KiB to each other and back. run maps shared
 * memory and forks a partner; each round fills the request and raises `ping`, the partner copies
 * it to `reply` and raises `pong` to the same number. Both sides wait by spinning or on a futex.
 */
#include "bench/PingPong.h"

#include "bench/PacedRounds.h"
#include "platform/Clock.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kFloats = 512; // 2 KiB
constexpr std::int64_t kGiveUpNs = 1'000'000'000;

struct SharedPair {
    alignas(64) std::uint32_t ping;
    alignas(64) std::uint32_t pong;
    std::uint32_t stop;
    float request[kFloats];
    float reply[kFloats];
};

std::uint32_t load(std::uint32_t& word) { return std::atomic_ref<std::uint32_t>(word).load(std::memory_order_acquire); }

void store(std::uint32_t& word, std::uint32_t value, PingPong::Wait wait)
{
    std::atomic_ref<std::uint32_t>(word).store(value, std::memory_order_release);
    // No private flag, because the waiter is in another process.
    if (wait == PingPong::Wait::futex)
        syscall(SYS_futex, &word, FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

/// Waits until `word` reads `value` or `stop` is set; false after a second.
bool waitFor(std::uint32_t& word, std::uint32_t value, const std::uint32_t* stop, PingPong::Wait wait)
{
    std::int64_t begin = platform::monotonicNs();
    for (;;) {
        std::uint32_t seen = load(word);
        if (seen == value || (stop != nullptr && load(*const_cast<std::uint32_t*>(stop)) != 0))
            return true;
        if (platform::monotonicNs() - begin > kGiveUpNs)
            return false;
        if (wait == PingPong::Wait::futex) {
            timespec timeout { 0, 100'000'000 };
            // The kernel sleeps only if the word still equals `seen`, so a store made since the
            // load is not missed.
            syscall(SYS_futex, &word, FUTEX_WAIT, seen, &timeout, nullptr, 0);
        } else {
            __builtin_ia32_pause();
        }
    }
}

[[noreturn]] void partner(SharedPair& pair, PingPong::Wait wait)
{
    // The loop below has no time limit, so the kernel must end the child if its parent dies.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (std::uint32_t expected = 1;; ++expected) {
        while (!waitFor(pair.ping, expected, &pair.stop, wait)) { }
        if (load(pair.stop) != 0)
            _exit(0);
        std::memcpy(pair.reply, pair.request, sizeof pair.reply);
        store(pair.pong, expected, wait);
    }
}

} // namespace

Distribution PingPong::run(Wait wait, int rounds, std::int64_t periodNs)
{
    void* memory = mmap(nullptr, sizeof(SharedPair), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return {};
    // Zeroes the counters before the fork, so that both sides start from the same state.
    auto& pair = *new (memory) SharedPair {};
    pid_t child = fork();
    if (child == 0)
        partner(pair, wait);
    std::vector<double> micros;
    if (child > 0) {
        auto fill = [&](std::uint32_t round) {
            for (std::size_t i = 0; i < kFloats; ++i)
                pair.request[i] = static_cast<float>(round + i);
        };
        auto trip = [&](std::uint32_t round) {
            store(pair.ping, round, wait);
            // No stop word is needed here: only this side sets it, after the last round.
            return waitFor(pair.pong, round, nullptr, wait);
        };
        micros = timePacedRounds(rounds, periodNs, fill, trip);
        // `stop` comes first; the store to `ping` then wakes a partner sleeping there, and 0
        // matches no round.
        store(pair.stop, 1, wait);
        store(pair.ping, 0, wait);
        kill(child, SIGKILL);
        // Reaps the child, so that repeated runs leave no zombies behind.
        waitpid(child, nullptr, 0);
    }
    munmap(memory, sizeof(SharedPair));
    return Distribution::of(std::move(micros));
}
