/*
 * Tells whether another process still runs, and sleeps in a way that its end can cut short. A
 * watch asks for a pidfd once, at construction, and both polling methods use that descriptor.
 * Without one, alive() falls back to a signal probe plus a look at /proc, and sleepWatching()
 * becomes a plain timed sleep.
 */
#include "platform/ProcessWatch.h"

#include "platform/Clock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

std::uint32_t currentProcessId() noexcept { return static_cast<std::uint32_t>(getpid()); }

namespace {

// The state letter of /proc/<pid>/stat: after the command name in parentheses.
char processState(std::uint32_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
    FILE* file = std::fopen(path, "r");
    if (file == nullptr)
        return 0;
    char text[512] = {};
    std::size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = 0;
    // The command name may itself contain ")" and spaces, so the last parenthesis is the one that
    // ends it: "7 (a) b) S 1" gives 'S'.
    const char* close = std::strrchr(text, ')');
    return (close != nullptr && close[1] == ' ') ? close[2] : 0;
}

} // namespace

bool processAlive(std::uint32_t pid) noexcept
{
    // kill() reads 0 as the caller's own process group, and a larger value would turn negative as
    // pid_t and address a group too.
    if (pid == 0 || pid > 0x7fffffffu)
        return false;
    // Signal 0 delivers nothing and only tests existence; EPERM still proves that the process
    // exists.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    char state = processState(pid);
    // A zombie still answers kill(), hence the state check. An unreadable stat file yields 0,
    // which counts as alive.
    return state != 'Z' && state != 'X';
}

struct ProcessWatch::Impl {
    std::uint32_t pid = 0;
    int pidfd = -1;
};

ProcessWatch::ProcessWatch(std::uint32_t pid)
    : impl(std::make_unique<Impl>())
{
    impl->pid = pid;
#ifdef SYS_pidfd_open
    if (pid != 0 && pid <= 0x7fffffffu)
        impl->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#endif
}

ProcessWatch::~ProcessWatch()
{
    if (impl->pidfd >= 0)
        ::close(impl->pidfd);
}

std::uint32_t ProcessWatch::pid() const noexcept { return impl->pid; }

void* ProcessWatch::waitHandle() const noexcept { return nullptr; }

bool ProcessWatch::alive() noexcept
{
    if (impl->pidfd < 0)
        return processAlive(impl->pid);
    // The descriptor becomes readable when the process ends, reaped or not.
    pollfd entry { impl->pidfd, POLLIN, 0 };
    int ready = ::poll(&entry, 1, 0);
    if (ready < 0)
        return processAlive(impl->pid);
    return ready == 0;
}

// True only when the whole timeout passed with the process still running. False also comes from
// the paths that could not watch, so it does not prove an exit.
bool ProcessWatch::sleepWatching(std::int64_t timeoutNs) noexcept
{
    const std::int64_t deadline = monotonicNs() + timeoutNs;
    if (impl->pidfd < 0) {
        sleepUntilNs(deadline);
        return false;
    }
    pollfd entry { impl->pidfd, POLLIN, 0 };
    timespec timeout { static_cast<time_t>(timeoutNs / 1'000'000'000), static_cast<long>(timeoutNs % 1'000'000'000) };
    int ready = ::ppoll(&entry, 1, &timeout, nullptr);
    if (ready < 0) { // a signal, or a descriptor gone bad: still a sleep, so that no pass runs hot
        sleepUntilNs(deadline);
        return false;
    }
    return ready == 0;
}

} // namespace platform
