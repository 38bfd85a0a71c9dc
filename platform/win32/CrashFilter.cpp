/*
 * Passes the code and address of an unhandled exception to one process-wide reporter, then lets
 * Windows carry on with its own handling.
 */
#include "platform/CrashFilter.h"

#include "platform/FaultStack.h"

#include "platform/win32/WindowsApi.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<CrashReporter> installedReporter { nullptr };

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info)
{
    CrashReporter reporter = installedReporter.load();
    if (reporter != nullptr) {
        const EXCEPTION_RECORD* record = info != nullptr ? info->ExceptionRecord : nullptr;
        std::uint32_t code = record != nullptr ? static_cast<std::uint32_t>(record->ExceptionCode) : 0;
        reporter(code, record != nullptr ? record->ExceptionAddress : nullptr);
    }
    // Let the system's default handling end the process.
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

void installCrashFilter(CrashReporter reporter) noexcept
{
    // Stored before the filter is set, so that a crash right afterwards already finds the
    // reporter. A later call replaces it.
    installedReporter.store(reporter);
    // Constructed only once, on the thread that makes the first call.
    static FaultStack installingThreadStack;
    SetUnhandledExceptionFilter(onUnhandledException);
}

} // namespace platform
