#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

/// CPU time of threads in nanoseconds, read from the scheduler's per-thread
/// statistics (<proc>/<pid>/task/<tid>/schedstat: time spent on a CPU, and
/// the number of time slices), which are exact where the clock-tick counters
/// of /proc/<pid>/stat round to 10 ms. Under Wine the same files are read
/// through drive Z: (Z:\proc).
class ThreadCpu {
public:
    struct Thread {
        int tid = 0;
        std::string name;
        std::uint64_t cpuNs = 0;
        std::uint64_t slices = 0; ///< times it was put on a CPU: its wake-ups, near enough
    };

    /// Every thread of `pid` with its CPU time so far; empty when the process is gone.
    static std::vector<Thread> threadsOf(int pid, const std::filesystem::path& proc = "/proc");

    /// CPU time of every thread of `pid` added up (threads that ended are not counted).
    static std::uint64_t processNs(int pid);

    /// CPU time of the calling thread (Linux).
    static std::uint64_t currentThreadNs();

    /// Per-thread difference between two samples of one process, by thread id;
    /// threads started in between count from 0.
    static std::vector<Thread> since(const std::vector<Thread>& before, const std::vector<Thread>& after);

    static std::uint64_t totalNs(const std::vector<Thread>& threads);

    /// Whether a name in a proc folder is a process or thread id.
    static bool isId(const std::string& name);
};
