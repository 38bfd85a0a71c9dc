#pragma once

#include "platform/Clock.h"

#include <cstdint>

/// A check that costs a system call (is the parent still there?), asked at
/// most once per interval: in between, its last answer stands. Whether the
/// interval has passed is told by a clock read, which is no system call.
class PacedCheck {
public:
    explicit PacedCheck(std::int64_t intervalNs) noexcept
        : interval(intervalNs)
    { }

    template <typename Check> bool operator()(Check check)
    {
        const std::int64_t now = platform::monotonicNs();
        if (asked && now - askedAt < interval)
            return answer;
        answer = check();
        askedAt = now;
        asked = true;
        return answer;
    }

private:
    std::int64_t interval;
    std::int64_t askedAt = 0;
    bool asked = false;
    bool answer = false;
};

/// How often the programs' loops ask after their parent while they are busy:
/// a parent that ends is still noticed within milliseconds.
inline constexpr std::int64_t kParentCheckNs = 4'000'000;
