/*
 * Sorts its own copy of the samples and reads the percentiles by index, without interpolating.
 */
#include "bench/Distribution.h"

#include <algorithm>

Distribution Distribution::of(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    // Rounds down: of 100 values, p99 is index 98.
    auto at = [&](double q) { return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))]; };
    return { at(0.5), at(0.99), values.back() };
}
