/*
 * Keeps the output frame of each relaunch in one list, whose length is the number of relaunches
 * made. record() adds to it; the texts and the JSON report are worked out from it, with frames
 * turned into seconds by the sample rate.
 */
#include "tools/common/RenderRecoveries.h"

#include <cstdio>

RenderRecoveries::RenderRecoveries(int allowed, double sampleRate)
    : allowed(allowed)
    , rate(sampleRate > 0 ? sampleRate : 1.0)
{ }

namespace {

std::string secondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

} // namespace

std::string RenderRecoveries::at(std::int64_t frame) const { return "at " + secondsText(seconds(frame)); }

std::string RenderRecoveries::record(const std::string& what, const std::string& when, std::int64_t frame)
{
    // Added before the line is built, so the first relaunch reads "1 of".
    points.push_back(frame);
    return what + " " + when + "; relaunched (" + std::to_string(points.size()) + " of " + std::to_string(allowed)
        + "), rendering on from " + secondsText(seconds(frame));
}

std::string RenderRecoveries::noneLeft() const
{
    // With no relaunches allowed the text is empty, so a caller can append it regardless.
    return enabled() ? "; no relaunch left (" + std::to_string(points.size()) + " made)" : std::string();
}

std::string RenderRecoveries::summary() const
{
    std::string text = "recoveries: " + std::to_string(points.size());
    if (points.empty())
        return text;
    text += " (rendering on from ";
    for (std::size_t i = 0; i < points.size(); ++i)
        text += (i == 0 ? "" : ", ") + secondsText(seconds(points[i]));
    return text + ")";
}

void RenderRecoveries::addTo(JsonReport& report) const
{
    std::vector<JsonReport> from;
    for (std::int64_t frame : points)
        from.push_back(JsonReport().integer("frame", frame).number("seconds", seconds(frame)));
    report.integer("recoveries", static_cast<std::int64_t>(points.size())).objects("recovered_from", from);
}
