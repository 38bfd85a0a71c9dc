/*
 * Keeps the failures that still count and allows a relaunch while they number no more than the
 * limit; with a limit of 3, the fourth is refused.
 */
#include "engine/src/child/RelaunchBudget.h"

#include <algorithm>

namespace tidewell {

RelaunchBudget::RelaunchBudget(const RecoveryPolicy& policy)
    : windowNs(static_cast<std::int64_t>(std::max(policy.windowMs, 0)) * 1'000'000)
    , quickNs(static_cast<std::int64_t>(std::max(policy.quickFailureMs, 0)) * 1'000'000)
    , limit(std::max(policy.maxRelaunches, 0))
{ }

bool RelaunchBudget::failed(std::int64_t nowNs)
{
    std::erase_if(counted, [&](const Failure& failure) { return !failure.forGood && nowNs - failure.atNs > windowNs; });
    // Without an earlier relaunch the time is -1, and no failure is quick.
    const bool quick = lastRelaunchNs >= 0 && nowNs - lastRelaunchNs < quickNs;
    counted.push_back({ nowNs, quick });
    return static_cast<int>(counted.size()) <= limit;
}

} // namespace tidewell
