#include "tools/fxrender/OfflineRender.h"

#include "engine/FxBridgeClient.h"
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
    const int chunk = std::max(1, blocksPerChunk) * static_cast<int>(client.blockSize());
    in.setSize(std::max(2, static_cast<int>(reader.numChannels)), chunk);
    out.setSize(2, chunk);
}

bool OfflineRender::readChunk(std::int64_t position, int frames)
{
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
    const std::int64_t feed = span.outputFrames + span.dropFrames;
    std::int64_t toDrop = span.dropFrames;
    for (std::int64_t position = 0; position < feed;) {
        if (stop.load(std::memory_order_relaxed)) {
            result.failure = Failure::interrupted;
            result.error = "interrupted";
            return result;
        }
        const int frames = static_cast<int>(std::min<std::int64_t>(in.getNumSamples(), feed - position));
        if (!readChunk(span.inputStart + position, frames)) {
            result.failure = Failure::input;
            result.error = "cannot read the input at frame " + std::to_string(span.inputStart + position);
            return result;
        }
        if (!client.process(
                in.getReadPointer(0), in.getReadPointer(1), out.getWritePointer(0), out.getWritePointer(1), frames)) {
            result.failure = stop.load(std::memory_order_relaxed) ? Failure::interrupted : Failure::bridge;
            result.error = client.errorText();
            return result;
        }
        position += frames;
        const int skip = static_cast<int>(std::min<std::int64_t>(toDrop, frames));
        toDrop -= skip;
        if (frames > skip && !output.write(out.getReadPointer(0, skip), out.getReadPointer(1, skip), frames - skip)) {
            result.failure = Failure::output;
            result.error = "cannot write the output";
            return result;
        }
        result.framesWritten += frames - skip;
        if (onProgress)
            onProgress(position);
    }
    return result;
}
