#pragma once

#include <cstdint>

/// A one-line progress bar on the error stream, redrawn in place at most ten
/// times a second. It draws nothing unless the error stream is a terminal.
class ProgressBar {
public:
    explicit ProgressBar(std::int64_t totalFrames);
    ~ProgressBar();

    void update(std::int64_t doneFrames, double sampleRate);
    /// Clears the line.
    void finish();

private:
    std::int64_t total;
    bool enabled;
    bool drawn = false;
    int lastPermille = -1;
    std::int64_t lastDrawNs = 0;
};
