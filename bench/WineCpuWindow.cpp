/*
 * Measures CPU use as the difference between thread times read at construction and again in
 * close(), set against the monotonic time that passed between them.
 */
#include "bench/WineCpuWindow.h"

#include "platform/Clock.h"

WineCpuWindow::WineCpuWindow(int pid)
    : pid(pid)
    , server(WineThreadCpu::findServer())
    , before(WineThreadCpu::threadsOf(pid))
    , serverBefore(WineThreadCpu::threadsOf(server))
    , begin(platform::monotonicNs())
{ }

void WineCpuWindow::close()
{
    used = ThreadCpu::since(before, WineThreadCpu::threadsOf(pid));
    serverNs = ThreadCpu::totalNs(ThreadCpu::since(serverBefore, WineThreadCpu::threadsOf(server)));
    wallNs = static_cast<double>(platform::monotonicNs() - begin);
}

double WineCpuWindow::percentOf(std::uint64_t ns) const noexcept
{
    // wallNs stays 0 until close() has run, which gives 0 here instead of a division by zero.
    return wallNs > 0 ? static_cast<double>(ns) / wallNs * 100.0 : 0;
}

double WineCpuWindow::perSecond(std::uint64_t count) const noexcept
{
    return wallNs > 0 ? static_cast<double>(count) / wallNs * 1e9 : 0;
}
