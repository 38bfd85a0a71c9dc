#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// CPU time in nanoseconds of the Linux threads behind Wine processes, read
/// from the scheduler's per-thread statistics through drive Z:
/// (Z:\proc\<pid>\task\<tid>\schedstat). Wine opens files in its server, so
/// Z:\proc\self is the server, not the caller: a process is found by its
/// command line instead. For a Windows program under Wine only.
class WineThreadCpu {
public:
    struct Thread {
        int tid = 0;
        std::string name;
        std::uint64_t cpuNs = 0;
        std::uint64_t slices = 0; ///< times it was put on a CPU: its wake-ups, near enough
    };

    /// The Linux process id of the one process whose command line holds every
    /// one of `needles`; 0 when there is none or more than one.
    static int findByCommandLine(const std::vector<std::string>& needles);

    /// The wineserver of the Wine prefix this program runs in (the one whose
    /// environment names the same WINEPREFIX); 0 when not found.
    static int findServer();

    /// Every thread of `pid` with its CPU time so far; empty when the process is gone.
    static std::vector<Thread> threadsOf(int pid);

    /// Per-thread difference between two samples of one process, by thread id;
    /// threads started in between count from 0.
    static std::vector<Thread> since(const std::vector<Thread>& before, const std::vector<Thread>& after);

    static std::uint64_t totalNs(const std::vector<Thread>& threads);
};
