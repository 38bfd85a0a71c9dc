#pragma once

#include "bench/WineCpuWindow.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// The CPU that waking up costs under Wine: a child Wine process (this
/// program again, started with "floor") with one thread per period, each
/// doing nothing but waiting for its period, as a host's idle threads do. Its
/// CPU, and that of the Wine server meanwhile, is read from Linux: the least
/// an idle Windows host with those waits can use here, measured in the same
/// run as the host itself.
class WineIdleFloor {
public:
    enum class Wake {
        sleep, ///< Sleep(period): Wine sleeps in the process itself
        eventWait, ///< a timed wait on an event nobody sets: Wine waits through its server
    };

    struct Waiter {
        int periodMs = 0;
        Wake wake = Wake::sleep;
    };

    /// Starts the child, lets it settle and reads its CPU over `ms`; none
    /// when it could not be started or found.
    static std::optional<WineCpuWindow> measure(const std::vector<Waiter>& waiters, int ms);

    /// The child's side, from its arguments: waits as `args` say ("1e": every
    /// 1 ms on an event, "100s": Sleep(100)) until the event `stopName` is set
    /// or the process `parentPid` is gone; the process's exit code.
    static int childMain(const std::string& stopName, std::uint32_t parentPid, const std::vector<std::string>& args);

    /// "1 ms event, 2 ms Sleep"
    static std::string describe(const std::vector<Waiter>& waiters);
};
