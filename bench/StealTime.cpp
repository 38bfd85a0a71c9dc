#include "bench/StealTime.h"

#include <fstream>
#include <sstream>
#include <string>

StealTime::StealTime()
    : start(read())
{ }

double StealTime::share() const
{
    Counters now = read();
    if (now.total <= start.total)
        return 0;
    return static_cast<double>(now.steal - start.steal) / static_cast<double>(now.total - start.total);
}

// The first line of /proc/stat: "cpu" and the ticks spent in user, nice,
// system, idle, iowait, irq, softirq, steal, ...
StealTime::Counters StealTime::read()
{
    std::ifstream file("/proc/stat");
    std::string line;
    if (!std::getline(file, line))
        return {};
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    Counters counters;
    std::uint64_t value = 0;
    for (int column = 0; column < 8 && fields >> value; ++column) {
        counters.total += value;
        if (column == 7)
            counters.steal = value;
    }
    return counters;
}
