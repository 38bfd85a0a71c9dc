/*
 * Writes a single line to standard error for the first crash handed over by the platform's filter.
 */
#include "rackrunner/shell/CrashReport.h"

#include "platform/CrashFilter.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iostream>

namespace {

std::atomic<int> crashReported { 0 };

void reportCrash(std::uint32_t code, const void* address)
{
    // Only the caller that turns 0 into 1 goes on, so a second fault during the write adds no
    // line.
    int expected = 0;
    if (!crashReported.compare_exchange_strong(expected, 1))
        return;
    char pointer[32];
    std::snprintf(
        pointer, sizeof pointer, "%016llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
    std::cerr << "[CRASH] rackrunner exception code=0x" << std::hex << code << " addr=0x" << pointer << std::dec
              << std::endl;
}

} // namespace

void installRackrunnerCrashFilter() noexcept { platform::installCrashFilter(reportCrash); }
