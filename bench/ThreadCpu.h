#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

/// CPU time of threads in nanoseconds, read from the scheduler's per-thread
/// statistics (/proc/<pid>/task/<tid>/schedstat: time spent on a CPU), which
/// are exact where the clock-tick counters of /proc/<pid>/stat round to 10 ms.
class ThreadCpu {
public:
    struct Thread {
        pid_t tid = 0;
        std::string name;
        std::uint64_t cpuNs = 0;
    };

    /// Every thread of `pid` with its CPU time so far; empty when the process is gone.
    static std::vector<Thread> threadsOf(pid_t pid);

    /// CPU time of every thread of `pid` added up (threads that ended are not counted).
    static std::uint64_t processNs(pid_t pid);

    /// CPU time of the calling thread.
    static std::uint64_t currentThreadNs();

    /// Per-thread difference between two samples of one process, by thread id;
    /// threads started in between count from 0.
    static std::vector<Thread> since(const std::vector<Thread>& before, const std::vector<Thread>& after);
};
