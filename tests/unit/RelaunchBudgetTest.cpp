// The relaunch limit: failures count within the window, and for good when
// they follow a relaunch quickly, so a child that always fails is given up on.

#include "engine/src/child/RelaunchBudget.h"

#include <gtest/gtest.h>

#include <vector>

using tidewell::RecoveryPolicy;
using tidewell::RelaunchBudget;

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

struct Step {
    double atSeconds;
    bool relaunch; ///< a relaunch at that moment, else a failure
    bool allowed; ///< for a failure: whether a relaunch may follow
};

struct BudgetCase {
    const char* name;
    int maxRelaunches;
    std::vector<Step> steps;
};

class RelaunchLimit : public ::testing::TestWithParam<BudgetCase> { };

TEST_P(RelaunchLimit, AllowsWhatThePolicySays)
{
    RecoveryPolicy policy;
    policy.maxRelaunches = GetParam().maxRelaunches;
    policy.windowMs = 60'000;
    policy.quickFailureMs = 5'000;
    RelaunchBudget budget(policy);
    int index = 0;
    for (const Step& step : GetParam().steps) {
        const auto at = static_cast<std::int64_t>(step.atSeconds * kSecond);
        if (step.relaunch)
            budget.relaunched(at);
        else
            EXPECT_EQ(budget.failed(at), step.allowed) << "step " << index;
        ++index;
    }
}

INSTANTIATE_TEST_SUITE_P(Policies, RelaunchLimit,
    ::testing::Values(BudgetCase { "Off", 0, { { 1, false, false } } },
        BudgetCase { "TwoWithinTheWindow", 2,
            { { 10, false, true }, { 10, true, true }, { 30, false, true }, { 30, true, true },
                { 50, false, false } } },
        // Failures long after their relaunch leave the window and stop counting.
        BudgetCase { "OldFailuresExpire", 1,
            { { 10, false, true }, { 10, true, true }, { 100, false, true }, { 100, true, true },
                { 200, false, true } } },
        // A failure soon after a relaunch counts for good, however long the run.
        BudgetCase { "QuickFailuresNeverExpire", 2,
            { { 0, false, true }, { 0, true, true }, { 1, false, true }, { 1, true, true }, { 1000, false, true },
                { 1000, true, true }, { 1001, false, false } } }),
    [](const auto& info) { return info.param.name; });

} // namespace
