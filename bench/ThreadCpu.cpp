#include "bench/ThreadCpu.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>

namespace {

std::uint64_t schedstatNs(const std::string& path)
{
    std::ifstream file(path);
    std::uint64_t onCpu = 0;
    file >> onCpu;
    return file ? onCpu : 0;
}

std::string threadName(const std::string& dir)
{
    std::ifstream file(dir + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

} // namespace

std::vector<ThreadCpu::Thread> ThreadCpu::threadsOf(pid_t pid)
{
    std::vector<Thread> threads;
    std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(taskDir.c_str());
    if (dir == nullptr)
        return threads;
    while (dirent* entry = readdir(dir)) {
        std::string tid = entry->d_name;
        if (tid.empty() || tid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string threadDir = taskDir + "/" + tid;
        threads.push_back(
            { static_cast<pid_t>(std::stol(tid)), threadName(threadDir), schedstatNs(threadDir + "/schedstat") });
    }
    closedir(dir);
    std::sort(threads.begin(), threads.end(), [](const Thread& a, const Thread& b) { return a.tid < b.tid; });
    return threads;
}

std::uint64_t ThreadCpu::processNs(pid_t pid)
{
    std::uint64_t total = 0;
    for (const Thread& thread : threadsOf(pid))
        total += thread.cpuNs;
    return total;
}

std::uint64_t ThreadCpu::currentThreadNs() { return schedstatNs("/proc/thread-self/schedstat"); }

std::vector<ThreadCpu::Thread> ThreadCpu::since(const std::vector<Thread>& before, const std::vector<Thread>& after)
{
    std::vector<Thread> used;
    for (const Thread& now : after) {
        auto earlier = std::find_if(before.begin(), before.end(), [&](const Thread& t) { return t.tid == now.tid; });
        std::uint64_t start = earlier != before.end() ? earlier->cpuNs : 0;
        used.push_back({ now.tid, now.name, now.cpuNs >= start ? now.cpuNs - start : 0 });
    }
    return used;
}
