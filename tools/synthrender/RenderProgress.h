#pragma once

#include <cstdint>

/// A one-line progress bar on the error stream, redrawn in place; it draws
/// nothing unless the error stream is a terminal.
class RenderProgress {
public:
    explicit RenderProgress(std::int64_t totalBlocks);
    ~RenderProgress();
    RenderProgress(const RenderProgress&) = delete;
    RenderProgress& operator=(const RenderProgress&) = delete;

    void update(std::int64_t doneBlocks);
    /// Clears the line.
    void finish();

private:
    std::int64_t total;
    bool enabled;
    bool drawn = false;
    int lastPercent = -1;
};
