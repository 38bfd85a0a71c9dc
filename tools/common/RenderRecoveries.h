#pragma once

#include "tools/common/JsonReport.h"

#include <cstdint>
#include <string>
#include <vector>

/// The relaunches an offline render may make when its helper program dies
/// or stops answering, and where each one rendered on from.
class RenderRecoveries {
public:
    RenderRecoveries(int allowed, double sampleRate);

    bool enabled() const noexcept { return allowed > 0; }
    bool left() const noexcept { return static_cast<int>(points.size()) < allowed; }
    int used() const noexcept { return static_cast<int>(points.size()); }

    /// Counts one relaunch that renders on from output frame `frame`, and
    /// answers its log line: "<what> <when>; relaunched (1 of 2), rendering on
    /// from 1.20 s".
    std::string record(const std::string& what, const std::string& when, std::int64_t frame);

    double seconds(std::int64_t frame) const noexcept { return static_cast<double>(frame) / rate; }
    /// "at 1.23 s".
    std::string at(std::int64_t frame) const;
    /// "; no relaunch left (2 made)" for a render that lost its helper once
    /// more, or empty without --recover.
    std::string noneLeft() const;
    /// "recoveries: 1 (rendering on from 1.20 s)", or "recoveries: 0".
    std::string summary() const;
    /// Adds "recoveries" (the count) and "recovered_from" (frame and seconds of each).
    void addTo(JsonReport& report) const;

private:
    int allowed;
    double rate;
    std::vector<std::int64_t> points;
};
