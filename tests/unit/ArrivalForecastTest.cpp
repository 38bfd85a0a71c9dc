#include "common/ArrivalForecast.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::int64_t kUs = 1000;
constexpr std::int64_t kStart = 1'000'000'000;

/// Sends found at `start` plus each interval in turn; returns the last time.
std::int64_t feed(ArrivalForecast& forecast, std::int64_t start, const std::vector<std::int64_t>& intervals)
{
    std::int64_t at = start;
    forecast.arrived(at);
    for (std::int64_t interval : intervals) {
        at += interval;
        forecast.arrived(at);
    }
    return at;
}

std::vector<std::int64_t> steady(std::int64_t periodNs, int count)
{
    return std::vector<std::int64_t>(count, periodNs);
}

} // namespace

// Where the window lands for a pace kept exactly, for each period: around
// the due time, 20 us either side, but never more than a sixteenth of the
// period; sends closer together than 250 us get no window at all.
TEST(ArrivalForecast, AWindowAroundTheDueTimeOfASteadyPace)
{
    struct Case {
        std::int64_t periodNs;
        bool window;
        std::int64_t leadNs;
    };
    for (const Case& c : { Case { 5333 * kUs, true, 20 * kUs }, Case { 1333 * kUs, true, 20 * kUs },
             Case { 300 * kUs, true, 300 * kUs / 16 }, Case { 100 * kUs, false, 0 } }) {
        SCOPED_TRACE("period " + std::to_string(c.periodNs / kUs) + " us");
        ArrivalForecast forecast;
        std::int64_t last = feed(forecast, kStart, steady(c.periodNs, 8));
        auto window = forecast.next();
        ASSERT_EQ(window.has_value(), c.window);
        if (!c.window)
            continue;
        EXPECT_EQ(window->from, last + c.periodNs - c.leadNs);
        EXPECT_EQ(window->until, last + c.periodNs + c.leadNs);
    }
}

// The pace is trusted only after a few sends in step with it.
TEST(ArrivalForecast, NoWindowUntilThePaceHasHeld)
{
    ArrivalForecast forecast;
    feed(forecast, kStart, steady(5333 * kUs, 2));
    EXPECT_FALSE(forecast.next());
}

// Sends that stray widen the window by how far they strayed, up to 100 us.
TEST(ArrivalForecast, JitterWidensTheWindowUpToItsBound)
{
    for (std::int64_t strayUs : { 30, 400 }) {
        SCOPED_TRACE("stray " + std::to_string(strayUs) + " us");
        ArrivalForecast forecast;
        std::vector<std::int64_t> intervals;
        for (int i = 0; i < 12; ++i)
            intervals.push_back(5333 * kUs + (i % 2 == 0 ? strayUs : -strayUs) * kUs);
        feed(forecast, kStart, steady(5333 * kUs, 6));
        feed(forecast, kStart + 6 * 5333 * kUs, intervals);
        auto window = forecast.next();
        ASSERT_TRUE(window);
        std::int64_t width = window->until - window->from;
        EXPECT_GT(width, 2 * 20 * kUs);
        EXPECT_LE(width, 2 * 100 * kUs);
    }
}

// A send found late (the waiter was preempted) keeps the pace: the next is
// still due on the old beat. A new pace replaces the old one after three.
TEST(ArrivalForecast, OneLateFindKeepsThePaceANewPaceReplacesIt)
{
    constexpr std::int64_t kPeriod = 5333 * kUs;
    ArrivalForecast forecast;
    std::int64_t last = feed(forecast, kStart, steady(kPeriod, 8));
    forecast.arrived(last + kPeriod + 2000 * kUs);
    auto window = forecast.next();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->from + 20 * kUs, last + 2 * kPeriod);

    forecast.arrived(last + 2 * kPeriod);

    // The transport stops for a minute and starts again on the old beat.
    std::int64_t at = last + 2 * kPeriod + 11'251 * kPeriod;
    forecast.arrived(at);
    window = forecast.next();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->from + 20 * kUs, at + kPeriod);

    // Then at another pace: the resumed send and two more out of step.
    constexpr std::int64_t kNewPeriod = 10'000 * kUs;
    for (int i = 0; i < 3; ++i) {
        at += kNewPeriod;
        forecast.arrived(at);
    }
    EXPECT_FALSE(forecast.next()) << "three sends out of step give the pace up";
    for (int i = 0; i < 6; ++i) {
        at += kNewPeriod;
        forecast.arrived(at);
    }
    window = forecast.next();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->until - 20 * kUs, at + kNewPeriod);
}

// Timed sleeps that run out late open the window earlier by about as much.
TEST(ArrivalForecast, LateWakeUpsOpenTheWindowEarlier)
{
    ArrivalForecast forecast;
    std::int64_t last = feed(forecast, kStart, steady(5333 * kUs, 8));
    auto before = forecast.next();
    ASSERT_TRUE(before);
    for (int i = 0; i < 40; ++i)
        forecast.wokeUp(before->from, before->from + 60 * kUs);
    auto after = forecast.next();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->until, before->until);
    EXPECT_NEAR(static_cast<double>(before->from - after->from), 60.0 * kUs, 5.0 * kUs);
    EXPECT_EQ(after->until, last + 5333 * kUs + 20 * kUs);
}
