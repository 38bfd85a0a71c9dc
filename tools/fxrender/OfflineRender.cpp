/*
 * Pushes a span of input through the bridge client's stream with two callbacks: one supplies input
 * blocks from a chunk buffer, the other receives processed blocks and writes them. The callbacks
 * share counters that refill the buffer, drop the latency at the start and pace the progress
 * reports. Whichever callback fails first records why, and the client's own error is used when
 * neither did.
 */
#include "tools/fxrender/OfflineRender.h"

#include "tidewell/FxBridgeClient.h"
#include "tools/common/OutputWav.h"

#include <algorithm>

using namespace tidewell;

OfflineRender::OfflineRender(FxBridgeClient& client, juce::AudioFormatReader& reader, OutputWav& output,
    const std::atomic<bool>& stop, int blocksPerChunk)
    : client(client)
    , reader(reader)
    , output(output)
    , stop(stop)
{
    // The block size is read once, here, so the client must already have its final one. With 64
    // blocks of 256 frames a chunk is 16384 frames; a count below 1 is treated as 1.
    const int chunk = std::max(1, blocksPerChunk) * static_cast<int>(client.blockSize());
    // Two channels at least, because mono input is copied into the second.
    in.setSize(std::max(2, static_cast<int>(reader.numChannels)), chunk);
}

// Fills the buffer from `position`, which may lie before the input or past its end. For position
// -100 and 256 frames, `lead` is 100, reading starts at input frame 0 and up to 156 frames follow.
bool OfflineRender::readChunk(std::int64_t position, int frames)
{
    // Without this, frames that the input does not cover would repeat the previous chunk.
    in.clear();
    // Before the input's first frame (a resumed render that keeps the latency) is silence.
    const auto lead = static_cast<int>(std::clamp<std::int64_t>(-position, 0, frames));
    const std::int64_t from = position + lead;
    const std::int64_t available = std::clamp<std::int64_t>(reader.lengthInSamples - from, 0, frames - lead);
    if (available > 0) {
        float* channels[2] = { in.getWritePointer(0, lead), in.getWritePointer(1, lead) };
        if (!reader.read(
                channels, std::min(2, static_cast<int>(reader.numChannels)), from, static_cast<int>(available)))
            return false;
    }
    if (reader.numChannels == 1)
        in.copyFrom(1, 0, in, 0, 0, frames);
    return true;
}

OfflineRender::Result OfflineRender::run(const Span& span, const std::function<void(std::int64_t)>& onProgress)
{
    Result result;
    // Extra input makes up for the dropped frames: 48000 wanted and 512 dropped means 48512 fed.
    const std::int64_t feed = span.outputFrames + span.dropFrames;
    const int chunk = in.getNumSamples();
    std::int64_t toDrop = span.dropFrames;
    std::int64_t fed = 0; // frames given to the chain
    std::int64_t chunkAt = 0; // where the chunk in `in` starts
    std::int64_t chunkFrames = 0;
    std::int64_t taken = 0; // frames the chain gave back
    std::int64_t reported = 0;
    auto failWith = [&](Failure failure, std::string error) {
        result.failure = failure;
        result.error = std::move(error);
        return false;
    };
    // The input is read a chunk at a time; its blocks never straddle two
    // chunks, since a chunk holds whole blocks.
    auto give = [&](float* left, float* right, int frames) {
        if (stop.load(std::memory_order_relaxed))
            return failWith(Failure::interrupted, "interrupted");
        // A new chunk is read when the last one is used up; the final one is shortened to what is
        // left to feed.
        if (fed >= chunkAt + chunkFrames) {
            chunkAt = fed;
            chunkFrames = std::min<std::int64_t>(chunk, feed - fed);
            if (!readChunk(span.inputStart + fed, static_cast<int>(chunkFrames)))
                return failWith(
                    Failure::input, "cannot read the input at frame " + std::to_string(span.inputStart + fed));
        }
        const auto offset = static_cast<int>(fed - chunkAt);
        std::copy_n(in.getReadPointer(0, offset), frames, left);
        std::copy_n(in.getReadPointer(1, offset), frames, right);
        fed += frames;
        return true;
    };
    auto take = [&](const float* left, const float* right, int frames) {
        // The drop may span several blocks: 600 frames in blocks of 256 skip 256, 256 and 88, and
        // the third block writes its last 168.
        const int skip = static_cast<int>(std::min<std::int64_t>(toDrop, frames));
        toDrop -= skip;
        if (frames > skip && !output.write(left + skip, right + skip, frames - skip))
            return failWith(Failure::output, output.error());
        // Counted after the write has succeeded, so on a failure the total still tells how far the
        // output got.
        result.framesWritten += frames - skip;
        taken += frames;
        // The second condition reports the end even when the last stretch is shorter than a chunk.
        if (onProgress && (taken - reported >= chunk || taken == feed)) {
            reported = taken;
            onProgress(taken);
        }
        return true;
    };
    // One stream for the whole span: the rings stay full from start to end.
    if (!client.processStream(feed, give, take) && result.failure == Failure::none)
        failWith(stop.load(std::memory_order_relaxed) ? Failure::interrupted : Failure::bridge, client.errorText());
    return result;
}
