#include "platform/WordWake.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

// Not FUTEX_PRIVATE_FLAG: the waiter and the waker are different processes.
struct WordWake::Impl {
    std::uint32_t* word;
};

std::unique_ptr<WordWake> WordWake::open(std::uint32_t* word, const std::string&)
{
    if (word == nullptr)
        return nullptr;
    return std::unique_ptr<WordWake>(new WordWake(std::make_unique<Impl>(Impl { word })));
}

WordWake::WordWake(std::unique_ptr<Impl> impl)
    : impl(std::move(impl))
{ }

WordWake::~WordWake() = default;

void WordWake::wait(std::uint32_t expected, std::int64_t timeoutNs) noexcept
{
    if (timeoutNs <= 0 || std::atomic_ref<std::uint32_t>(*impl->word).load(std::memory_order_acquire) != expected)
        return;
    timespec timeout { static_cast<time_t>(timeoutNs / 1'000'000'000), static_cast<long>(timeoutNs % 1'000'000'000) };
    // EAGAIN (the word changed first), EINTR and ETIMEDOUT all mean: look again.
    syscall(SYS_futex, impl->word, FUTEX_WAIT, expected, &timeout, nullptr, 0);
}

// A futex cannot be waited for together with descriptors.
WaitSeen WordWake::wait(std::uint32_t expected, std::int64_t timeoutNs, WaitAlso) noexcept
{
    wait(expected, timeoutNs);
    return {};
}

void WordWake::wake() noexcept { syscall(SYS_futex, impl->word, FUTEX_WAKE, 1, nullptr, nullptr, 0); }

} // namespace platform
