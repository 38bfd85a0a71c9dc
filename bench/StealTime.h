#pragma once

#include <cstdint>

/// The processor time that the hypervisor gave to other guests while this
/// machine's processors wanted it ("steal" in /proc/stat): on a shared
/// virtual machine the figures move with it far more than with the code.
class StealTime {
public:
    StealTime();

    /// Steal since construction as a share of all processors' time, 0 to 1;
    /// 0 where the system does not count it.
    double share() const;

private:
    struct Counters {
        std::uint64_t steal = 0;
        std::uint64_t total = 0;
    };
    static Counters read();

    Counters start;
};
