#include "platform/Clock.h"

#include "platform/win32/WindowsApi.h"

namespace platform {

namespace {

std::int64_t counterFrequency()
{
    static const std::int64_t frequency = [] {
        LARGE_INTEGER value {};
        QueryPerformanceFrequency(&value);
        return value.QuadPart > 0 ? static_cast<std::int64_t>(value.QuadPart) : 1;
    }();
    return frequency;
}

} // namespace

std::int64_t monotonicNs() noexcept
{
    LARGE_INTEGER now {};
    QueryPerformanceCounter(&now);
    std::int64_t ticks = now.QuadPart;
    std::int64_t frequency = counterFrequency();
    // Whole seconds and the remainder apart, so ticks * 1e9 cannot overflow.
    return ticks / frequency * 1'000'000'000 + ticks % frequency * 1'000'000'000 / frequency;
}

void sleepMs(int ms) noexcept
{
    if (ms > 0)
        Sleep(static_cast<DWORD>(ms));
}

void sleepUntilNs(std::int64_t deadlineNs) noexcept
{
    // Sleep has millisecond granularity at best; step in 1 ms naps.
    while (monotonicNs() < deadlineNs)
        Sleep(1);
}

} // namespace platform
