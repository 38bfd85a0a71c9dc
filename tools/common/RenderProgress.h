#pragma once

#include <cstdint>

/// The progress of a render on the error stream, in one format for both
/// tools: done share, audio time done and total, speed against real time and
/// the time left. On a terminal it is one line redrawn in place at most ten
/// times a second and cleared at the end; otherwise (a pipe, a log file) a
/// plain line every five seconds and one at the end.
class RenderProgress {
public:
    RenderProgress(std::int64_t totalFrames, double sampleRate);
    ~RenderProgress();
    RenderProgress(const RenderProgress&) = delete;
    RenderProgress& operator=(const RenderProgress&) = delete;

    void update(std::int64_t doneFrames);
    /// Clears the terminal line, or writes the last plain line.
    void finish();

private:
    void draw(std::int64_t doneFrames, std::int64_t now);

    std::int64_t total;
    double rate;
    bool terminal;
    bool drawn = false;
    bool finished = false;
    std::int64_t done = 0;
    std::int64_t startNs;
    std::int64_t lastDrawNs = 0;
};
