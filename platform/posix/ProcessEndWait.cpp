#include "platform/ProcessEndWait.h"

#include "platform/Clock.h"
#include "platform/ProcessWatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::int64_t kLookNs = 100'000'000; // without a descriptor for it, the process is looked at this often

} // namespace

struct ProcessEndWait::Impl {
    std::uint32_t pid = 0;
    int pidfd = -1; ///< readable once the process has ended
    int stopFd = -1; ///< an eventfd, readable once stopped
    std::atomic<bool> stopped { false };

    // True when it has ended, looked at without a wait.
    bool ended() const noexcept
    {
        if (pidfd < 0)
            return !processAlive(pid);
        pollfd entry { pidfd, POLLIN, 0 };
        return ::poll(&entry, 1, 0) != 0; // an error counts as ended: nothing can be waited for
    }
};

ProcessEndWait::ProcessEndWait(std::uint32_t pid)
    : impl(std::make_unique<Impl>())
{
    impl->pid = pid;
#ifdef SYS_pidfd_open
    if (pid != 0 && pid <= 0x7fffffffu)
        impl->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#endif
    impl->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ProcessEndWait::~ProcessEndWait()
{
    if (impl->pidfd >= 0)
        ::close(impl->pidfd);
    if (impl->stopFd >= 0)
        ::close(impl->stopFd);
}

ProcessEndWait::Woke ProcessEndWait::sleep(std::int64_t timeoutNs) noexcept
{
    const std::int64_t deadline = monotonicNs() + timeoutNs;
    // Without one of the two descriptors the sleep goes in steps, looking at
    // what it cannot wait for after each.
    const bool stepped = impl->pidfd < 0 || impl->stopFd < 0;
    for (;;) {
        if (impl->stopped.load(std::memory_order_acquire))
            return Woke::stopped;
        if (impl->ended())
            return Woke::processEnded;
        const std::int64_t left = deadline - monotonicNs();
        if (left <= 0)
            return Woke::timedOut;
        const std::int64_t slice = stepped ? std::min(left, kLookNs) : left;
        pollfd entries[2] = { { impl->stopFd, POLLIN, 0 }, { impl->pidfd, POLLIN, 0 } };
        timespec timeout { static_cast<time_t>(slice / 1'000'000'000), static_cast<long>(slice % 1'000'000'000) };
        // A descriptor of -1 is left out by poll; a failed poll (a signal)
        // is followed by another look and the rest of the sleep.
        if (::ppoll(entries, 2, &timeout, nullptr) < 0 && errno != EINTR)
            sleepUntilNs(monotonicNs() + slice);
    }
}

void ProcessEndWait::stop() noexcept
{
    impl->stopped.store(true, std::memory_order_release);
    if (impl->stopFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(impl->stopFd, &one, sizeof one);
    }
}

} // namespace platform
