#include "platform/WordWake.h"

#include "platform/ProcessWatch.h"
#include "platform/win32/WideText.h"
#include "platform/win32/WindowsApi.h"

#include <algorithm>
#include <atomic>

namespace platform {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr DWORD kBriefBoundMs = 2; // bounds a wait that the timer should end in any case

DWORD wholeMs(std::int64_t ns) { return static_cast<DWORD>((ns + kNsPerMs - 1) / kNsPerMs); }

/// What the end of a wait for `count` handles (the process first, when
/// `process`) and perhaps the queue says of the process and the queue.
WaitSeen seenFrom(DWORD result, DWORD count, bool process, bool messages)
{
    WaitSeen seen;
    // A brief wait's timer tick is its timeout, but it does not say that the
    // queue is empty: input counts after all the handles.
    if (result == WAIT_TIMEOUT) {
        seen.processRunning = process;
        seen.queueEmpty = messages;
    } else if (result >= WAIT_OBJECT_0 && result <= WAIT_OBJECT_0 + count) { // WAIT_OBJECT_0 + count: input
        seen.processRunning = process && result > WAIT_OBJECT_0;
    }
    return seen;
}

} // namespace

// Owns the event and the timer: never copied, so only one of it closes the
// handles.
struct WordWake::Impl {
    Impl(std::uint32_t* word, HANDLE event, HANDLE timer)
        : word(word)
        , event(event)
        , timer(timer)
    { }
    ~Impl()
    {
        CloseHandle(event);
        if (timer != nullptr)
            CloseHandle(timer);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    /// Sets the high-resolution timer to fire after `timeoutNs`, for a wait
    /// shorter than a millisecond, which a wait's own timeout cannot express.
    /// False when there is no such timer (Windows before 10, version 1803).
    bool armTimer(std::int64_t timeoutNs) noexcept
    {
        if (timer == nullptr)
            return false;
        LARGE_INTEGER due;
        due.QuadPart = -std::max<std::int64_t>(timeoutNs / 100, 1); // relative, in 100 ns units
        // Setting the timer clears its signal, so a tick left over from a
        // wait that the event ended does not end this one.
        return SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) != 0;
    }

    /// False when the word has moved from `expected` already or there is no
    /// time to wait.
    bool worthWaiting(std::uint32_t expected, std::int64_t timeoutNs) const noexcept
    {
        return timeoutNs > 0 && std::atomic_ref<std::uint32_t>(*word).load(std::memory_order_acquire) == expected;
    }

    /// Waits on the event for less than a millisecond, with the timer beside it.
    bool waitBriefly(std::int64_t timeoutNs) noexcept
    {
        if (!armTimer(timeoutNs))
            return false;
        HANDLE both[2] = { event, timer };
        WaitForMultipleObjects(2, both, FALSE, kBriefBoundMs); // the timer ends it
        return true;
    }

    std::uint32_t* word;
    HANDLE event;
    HANDLE timer; ///< null where high-resolution timers are missing
};

std::unique_ptr<WordWake> WordWake::open(std::uint32_t* word, const std::string& eventName)
{
    auto wide = win32::widen(eventName);
    if (word == nullptr || !wide || wide->empty())
        return nullptr;
    // Auto-reset: one wake releases one wait, and a wake that comes while
    // nobody waits lets the next wait return at once (it then looks again).
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, wide->c_str());
    if (event == nullptr)
        return nullptr;
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    return std::unique_ptr<WordWake>(new WordWake(std::make_unique<Impl>(word, event, timer)));
}

WordWake::WordWake(std::unique_ptr<Impl> impl)
    : impl(std::move(impl))
{ }

WordWake::~WordWake() = default;

void WordWake::wait(std::uint32_t expected, std::int64_t timeoutNs) noexcept
{
    if (!impl->worthWaiting(expected, timeoutNs))
        return;
    if (timeoutNs < kNsPerMs && impl->waitBriefly(timeoutNs))
        return;
    WaitForSingleObject(impl->event, wholeMs(timeoutNs));
}

// The process comes first among the handles: a wait ends for the object of
// the lowest index that is signalled, so one that ends for anything after it
// has found the process still running.
WaitSeen WordWake::wait(std::uint32_t expected, std::int64_t timeoutNs, WaitAlso also) noexcept
{
    HANDLE process = also.process != nullptr ? static_cast<HANDLE>(also.process->waitHandle()) : nullptr;
    if (process == nullptr && !also.messages) {
        wait(expected, timeoutNs);
        return {};
    }
    if (!impl->worthWaiting(expected, timeoutNs))
        return {};
    HANDLE handles[3];
    DWORD count = 0;
    if (process != nullptr)
        handles[count++] = process;
    handles[count++] = impl->event;
    DWORD ms = wholeMs(timeoutNs);
    if (timeoutNs < kNsPerMs && impl->armTimer(timeoutNs)) {
        handles[count++] = impl->timer;
        ms = kBriefBoundMs;
    }
    DWORD result = also.messages ? MsgWaitForMultipleObjectsEx(count, handles, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE)
                                 : WaitForMultipleObjects(count, handles, FALSE, ms);
    if (result == WAIT_FAILED) { // the event alone, so that no pass runs hot
        wait(expected, timeoutNs);
        return {};
    }
    return seenFrom(result, count, process != nullptr, also.messages);
}

void WordWake::wake() noexcept { SetEvent(impl->event); }

} // namespace platform
