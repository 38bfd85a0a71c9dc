#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

/// Counts a shared word up by one every 100 ms until stopped. The word has no
/// other writer.
class HeartbeatThread {
public:
    explicit HeartbeatThread(std::uint32_t& counter);
    ~HeartbeatThread();
    HeartbeatThread(const HeartbeatThread&) = delete;
    HeartbeatThread& operator=(const HeartbeatThread&) = delete;

    /// False when the thread cannot be started.
    bool start();

    /// Stops the thread and waits for it; afterwards the word is left alone.
    void stop();

private:
    void run(std::stop_token stop);

    std::uint32_t& counter;
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::jthread thread;
};
