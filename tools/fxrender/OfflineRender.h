#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace tidewell {
class FxBridgeClient;
} // namespace tidewell
class OutputWav;

/// Streams a whole input file through a running bridge into an output file in
/// one stream of blocks, reading the input a chunk of whole blocks at a time.
class OfflineRender {
public:
    enum class Failure { none, input, bridge, output, interrupted };

    struct Result {
        Failure failure = Failure::none;
        std::string error;
        std::int64_t framesWritten = 0;
    };

    /// What one run renders: the input from `inputStart` on (silence before
    /// its first frame and after its last) until `outputFrames` frames are
    /// written. The first `dropFrames` output frames (the chain's latency)
    /// are left out and made up for with as much extra input.
    struct Span {
        std::int64_t inputStart = 0;
        std::int64_t outputFrames = 0;
        int dropFrames = 0;
    };

    /// The render ends early, with Failure::interrupted, once `stop` is
    /// raised. The input is read `blocksPerChunk` blocks at a time.
    OfflineRender(tidewell::FxBridgeClient& client, juce::AudioFormatReader& reader, OutputWav& output,
        const std::atomic<bool>& stop, int blocksPerChunk = 64);

    /// Renders `span`; onProgress gets the frames rendered so far, about once a chunk.
    Result run(const Span& span, const std::function<void(std::int64_t)>& onProgress);

private:
    bool readChunk(std::int64_t position, int frames);

    tidewell::FxBridgeClient& client;
    juce::AudioFormatReader& reader;
    OutputWav& output;
    const std::atomic<bool>& stop;
    juce::AudioBuffer<float> in;
};
