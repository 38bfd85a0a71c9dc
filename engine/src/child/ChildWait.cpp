/*
 * Builds a name from a counter that tells apart the calls in this process, the process id, and
 * clock bits for the case that a process id is used again.
 */
#include "engine/src/child/ChildWait.h"

#include "platform/ProcessWatch.h"

#include <atomic>
#include <cstdio>

namespace tidewell {

std::string freshBlockName(std::string_view kind)
{
    static std::atomic<std::uint32_t> sequence { 0 };
    char text[96];
    // The precision bounds the read, because a string_view need not end in a null.
    std::snprintf(text, sizeof text, "tidewell-%.*s-%u-%u-%06llx", static_cast<int>(kind.size()), kind.data(),
        platform::currentProcessId(), sequence++, static_cast<unsigned long long>(platform::monotonicNs() & 0xffffff));
    return text;
}

} // namespace tidewell
