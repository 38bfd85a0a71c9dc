#pragma once

#include "bench/WineThreadCpu.h"

#include <cstdint>
#include <vector>

/// The CPU of one Wine process, per thread, and of the Wine server of this
/// prefix (which does the waiting on events for every Wine process) over a
/// stretch of wall time: opened on construction, ended by close().
class WineCpuWindow {
public:
    explicit WineCpuWindow(int pid);

    void close();

    /// Each thread's CPU and time slices within the window.
    const std::vector<WineThreadCpu::Thread>& threads() const noexcept { return used; }
    /// The process's threads together, in percent of one core.
    double percent() const noexcept { return percentOf(ThreadCpu::totalNs(used)); }
    /// The Wine server's, in percent of one core; -1 when it was not found.
    double serverPercent() const noexcept { return server != 0 ? percentOf(serverNs) : -1; }
    double percentOf(std::uint64_t ns) const noexcept;
    double perSecond(std::uint64_t count) const noexcept;

private:
    int pid;
    int server;
    std::vector<WineThreadCpu::Thread> before;
    std::vector<WineThreadCpu::Thread> serverBefore;
    std::int64_t begin;
    std::vector<WineThreadCpu::Thread> used;
    std::uint64_t serverNs = 0;
    double wallNs = 0;
};
