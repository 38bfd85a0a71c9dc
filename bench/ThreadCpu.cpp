/*
 * Samples how long the threads of a process have run, and compares samples. Sampling walks the
 * process's task folder in /proc and reads each thread's name and schedstat; the process total is
 * the sum over such a sample. To measure an interval, take one sample before and one after, pass
 * both to since, and add up the result with totalNs.
 */
#include "bench/ThreadCpu.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace {

/// The time on a CPU and the number of time slices: the first and third
/// fields of schedstat.
void readSchedstat(const std::filesystem::path& path, ThreadCpu::Thread& thread)
{
    std::ifstream file(path);
    std::uint64_t onCpu = 0, waiting = 0, slices = 0;
    file >> onCpu >> waiting >> slices;
    // The fields are stored only if all three could be read. Otherwise the thread keeps its zeros,
    // as when it ends during the walk.
    if (file) {
        thread.cpuNs = onCpu;
        thread.slices = slices;
    }
}

std::string threadName(const std::filesystem::path& dir)
{
    std::ifstream file(dir / "comm");
    std::string name;
    std::getline(file, name);
    return name;
}

} // namespace

bool ThreadCpu::isId(const std::string& name)
{
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

std::vector<ThreadCpu::Thread> ThreadCpu::threadsOf(int pid, const std::filesystem::path& proc)
{
    std::vector<Thread> threads;
    std::error_code error;
    // An error, such as a process that is gone, ends the loop and leaves what was gathered so far.
    for (std::filesystem::directory_iterator entry(proc / std::to_string(pid) / "task", error), end;
         !error && entry != end; entry.increment(error)) {
        std::string tid = entry->path().filename().string();
        if (!isId(tid))
            continue;
        Thread thread { std::stoi(tid), threadName(entry->path()) };
        readSchedstat(entry->path() / "schedstat", thread);
        threads.push_back(thread);
    }
    std::sort(threads.begin(), threads.end(), [](const Thread& a, const Thread& b) { return a.tid < b.tid; });
    return threads;
}

std::uint64_t ThreadCpu::processNs(int pid) { return totalNs(threadsOf(pid)); }

std::uint64_t ThreadCpu::currentThreadNs()
{
    Thread self;
    readSchedstat("/proc/thread-self/schedstat", self);
    return self.cpuNs;
}

std::vector<ThreadCpu::Thread> ThreadCpu::since(const std::vector<Thread>& before, const std::vector<Thread>& after)
{
    std::vector<Thread> used;
    for (const Thread& now : after) {
        auto earlier = std::find_if(before.begin(), before.end(), [&](const Thread& t) { return t.tid == now.tid; });
        Thread start = earlier != before.end() ? *earlier : Thread {};
        // The counters are unsigned, so a smaller later value, possible when a thread id is
        // reused, gives 0 instead of wrapping to a huge number.
        used.push_back({ now.tid, now.name, now.cpuNs >= start.cpuNs ? now.cpuNs - start.cpuNs : 0,
            now.slices >= start.slices ? now.slices - start.slices : 0 });
    }
    return used;
}

std::uint64_t ThreadCpu::totalNs(const std::vector<Thread>& threads)
{
    std::uint64_t total = 0;
    for (const Thread& thread : threads)
        total += thread.cpuNs;
    return total;
}
