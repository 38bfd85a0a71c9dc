#include "platform/WordWake.h"

#include "platform/win32/WideText.h"
#include "platform/win32/WindowsApi.h"

#include <atomic>

namespace platform {

struct WordWake::Impl {
    std::uint32_t* word;
    HANDLE event;
    ~Impl()
    {
        if (event != nullptr)
            CloseHandle(event);
    }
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
    return std::unique_ptr<WordWake>(new WordWake(std::make_unique<Impl>(Impl { word, event })));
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
