#pragma once

#include "bench/ThreadCpu.h"

#include <string>
#include <vector>

/// Finds the Linux processes behind Wine processes in Z:\proc, whose
/// threads ThreadCpu then reads. Wine opens files in its server, so
/// Z:\proc\self is the server, not the caller: a process is found by its
/// command line instead. For a Windows program under Wine only.
class WineThreadCpu {
public:
    using Thread = ThreadCpu::Thread;

    /// The Linux process id of the one process whose command line holds every
    /// one of `needles`; 0 when there is none or more than one.
    static int findByCommandLine(const std::vector<std::string>& needles);

    /// The wineserver of the Wine prefix this program runs in (the one whose
    /// environment names the same WINEPREFIX); 0 when not found.
    static int findServer();

    /// Every thread of `pid` with its CPU time so far; empty when the process is gone.
    static std::vector<Thread> threadsOf(int pid);
};
