#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class ProcessWatch;

/// What else ends a wait on a word, besides a wake and the timeout, where the
/// system can wait for several things at once (Windows). Elsewhere the wait
/// does not look at them and knows nothing of them afterwards.
struct WaitAlso {
    ProcessWatch* process = nullptr; ///< ends the wait when this process ends
    bool messages = false; ///< ends it when the calling thread's message queue holds input
};

/// What a wait found out about its WaitAlso as it ended; false is "not known".
struct WaitSeen {
    bool processRunning = false; ///< the process had not ended
    bool queueEmpty = false; ///< the message queue held no input
};

/// Lets a thread sleep until another process changes a 32-bit word of a
/// shared mapping, for at most a timeout, and lets the other side cut that
/// sleep short. Linux: a futex on the word itself. Windows: a named
/// auto-reset event, created by whichever side opens it first. A return from
/// wait() says nothing by itself: the caller looks at the word again.
class WordWake {
public:
    /// `word` lies in memory both processes map. `eventName` names the
    /// Windows event (both sides must pass the same one); unused on Linux.
    /// Null when the event cannot be created.
    static std::unique_ptr<WordWake> open(std::uint32_t* word, const std::string& eventName);

    ~WordWake();
    WordWake(const WordWake&) = delete;
    WordWake& operator=(const WordWake&) = delete;

    /// Sleeps while the word reads `expected`, at most `timeoutNs`.
    void wait(std::uint32_t expected, std::int64_t timeoutNs) noexcept;

    /// As wait(), ended also by what `also` names where the system can wait
    /// for it too.
    WaitSeen wait(std::uint32_t expected, std::int64_t timeoutNs, WaitAlso also) noexcept;

    /// Wakes a thread sleeping in wait(); called after the store that changed the word.
    void wake() noexcept;

    struct Impl;

private:
    explicit WordWake(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};

} // namespace platform
