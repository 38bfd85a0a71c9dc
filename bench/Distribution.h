#pragma once

#include <vector>

/// Order statistics of a set of measurements.
struct Distribution {
    double p50 = 0;
    double p99 = 0;
    double max = 0;

    /// Sorts `values`; all zero when empty.
    static Distribution of(std::vector<double> values);
};
