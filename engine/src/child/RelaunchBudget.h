#pragma once

#include "tidewell/RecoveryPolicy.h"

#include <cstdint>
#include <vector>

namespace tidewell {

/// Counts a child's failures against the policy's relaunch limit: a failure
/// counts while it lies within the window, and for good when it came soon
/// after a relaunch.
class RelaunchBudget {
public:
    explicit RelaunchBudget(const RecoveryPolicy& policy);

    /// Records a failure at `nowNs`; true when a relaunch may follow.
    bool failed(std::int64_t nowNs);
    void relaunched(std::int64_t nowNs) noexcept { lastRelaunchNs = nowNs; }

private:
    struct Failure {
        std::int64_t atNs;
        bool forGood;
    };

    std::int64_t windowNs;
    std::int64_t quickNs;
    int limit;
    std::int64_t lastRelaunchNs = -1;
    std::vector<Failure> counted;
};

} // namespace tidewell
