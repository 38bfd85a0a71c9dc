#include "platform/WordWake.h"

#include "platform/win32/WideText.h"
#include "platform/win32/WindowsApi.h"

#include <atomic>

namespace platform {

// Owns the event: never copied, so only one of it closes the handle.
struct WordWake::Impl {
    Impl(std::uint32_t* word, HANDLE event)
        : word(word)
        , event(event)
    { }
    ~Impl() { CloseHandle(event); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    std::uint32_t* word;
    HANDLE event;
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
    return std::unique_ptr<WordWake>(new WordWake(std::make_unique<Impl>(word, event)));
}

WordWake::WordWake(std::unique_ptr<Impl> impl)
    : impl(std::move(impl))
{ }

WordWake::~WordWake() = default;

void WordWake::wait(std::uint32_t expected, std::int64_t timeoutNs) noexcept
{
    if (timeoutNs <= 0 || std::atomic_ref<std::uint32_t>(*impl->word).load(std::memory_order_acquire) != expected)
        return;
    auto ms = static_cast<DWORD>((timeoutNs + 999'999) / 1'000'000);
    WaitForSingleObject(impl->event, ms);
}

void WordWake::wake() noexcept { SetEvent(impl->event); }

} // namespace platform
