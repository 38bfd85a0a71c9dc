/*
 * Runs a second copy of this program that does nothing but wait, and measures what those waits
 * cost. measure() passes the child an event name, its own process id and one argument per waiter,
 * finds the child's Linux id by that name, and opens a WineCpuWindow on it after a pause for
 * start-up. In the child, childMain() runs one thread per argument until the event is set or the
 * parent is gone. The event name thus serves both as the stop signal and as the mark to find the
 * process by.
 */
#include "bench/WineIdleFloor.h"

#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/ExecutablePath.h"
#include "platform/ProcessWatch.h"

#include <atomic>
#include <cstdio>
#include <thread>
#include <windows.h>

namespace {

constexpr int kSettleMs = 500;
constexpr int kFindMs = 20000; // a cold Wine process can take seconds to start
constexpr DWORD kParentCheckMs = 500;

/// A manual-reset event, named or not, closed with its owner.
struct Event {
    HANDLE handle;
    explicit Event(const char* name)
        : handle(CreateEventA(nullptr, TRUE, FALSE, name))
    { }
    ~Event()
    {
        if (handle != nullptr)
            CloseHandle(handle);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
};

std::string argument(const WineIdleFloor::Waiter& waiter)
{
    return std::to_string(waiter.periodMs) + (waiter.wake == WineIdleFloor::Wake::sleep ? "s" : "e");
}

WineIdleFloor::Waiter waiterOf(const std::string& arg)
{
    WineIdleFloor::Waiter waiter;
    // atoi stops at the letter, so "100s" gives 100, and the last character alone picks the kind
    // of wait.
    waiter.periodMs = std::atoi(arg.c_str());
    waiter.wake = !arg.empty() && arg.back() == 'e' ? WineIdleFloor::Wake::eventWait : WineIdleFloor::Wake::sleep;
    return waiter;
}

void waitPeriods(WineIdleFloor::Waiter waiter, const std::atomic<bool>& stop)
{
    Event never(nullptr); // unnamed, never set: each wait lasts the period
    auto period = static_cast<DWORD>(waiter.periodMs);
    // The flag is read only between waits, so a thread can take up to one period to end, and the
    // join in childMain() lasts as long.
    while (!stop.load(std::memory_order_relaxed)) {
        if (waiter.wake == WineIdleFloor::Wake::sleep)
            Sleep(period);
        else
            WaitForSingleObject(never.handle, period);
    }
}

int childPid(const std::string& token, platform::ChildProcess& child)
{
    // Only the sleeps count towards the limit, not the time the scans take; a child that exits
    // early ends the search at once.
    for (int waited = 0; waited < kFindMs && !child.waitForExit(0); waited += 10) {
        if (int pid = WineThreadCpu::findByCommandLine({ "floor", token }))
            return pid;
        platform::sleepMs(10);
    }
    return 0;
}

} // namespace

int WineIdleFloor::childMain(const std::string& stopName, std::uint32_t parentPid, const std::vector<std::string>& args)
{
    // Creating an event under a name that exists opens the existing one, so parent and child share
    // it whichever comes first.
    Event stopEvent(stopName.c_str());
    if (stopEvent.handle == nullptr) {
        std::fprintf(stderr, "idle floor: event %s not opened\n", stopName.c_str());
        return 1;
    }
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
    for (const std::string& arg : args)
        threads.emplace_back([&stop, waiter = waiterOf(arg)] { waitPeriods(waiter, stop); });
    platform::ProcessWatch parent(parentPid);
    while (WaitForSingleObject(stopEvent.handle, kParentCheckMs) == WAIT_TIMEOUT && parent.alive()) { }
    stop = true;
    for (auto& thread : threads)
        thread.join();
    return 0;
}

std::optional<WineCpuWindow> WineIdleFloor::measure(const std::vector<Waiter>& waiters, int ms)
{
    static int runs = 0;
    std::string token = "tidewell-bench-floor-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++runs);
    Event stopEvent(token.c_str());
    std::vector<std::string> args { "floor", token, std::to_string(platform::currentProcessId()) };
    for (const Waiter& waiter : waiters)
        args.push_back(argument(waiter));
    std::string error;
    auto child = platform::ChildProcess::start(platform::executablePath(), args, {}, error);
    int pid = child ? childPid(token, *child) : 0;
    if (stopEvent.handle == nullptr || pid == 0) {
        std::fprintf(stderr, "idle floor: child not started or not found in Z:\\proc %s\n", error.c_str());
        return std::nullopt;
    }
    platform::sleepMs(kSettleMs);
    WineCpuWindow window(pid);
    platform::sleepMs(ms);
    // The second reading comes before the stop signal: the child's threads must still be there to
    // be read.
    window.close();
    SetEvent(stopEvent.handle);
    if (!child->waitForExit(5000))
        child->kill();
    return window;
}

std::string WineIdleFloor::describe(const std::vector<Waiter>& waiters)
{
    std::string text;
    for (const Waiter& waiter : waiters)
        text += (text.empty() ? "" : ", ") + std::to_string(waiter.periodMs) + " ms "
            + (waiter.wake == Wake::sleep ? "Sleep" : "event");
    return text;
}
