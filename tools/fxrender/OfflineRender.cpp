#include "tools/fxrender/OfflineRender.h"

#include "engine/FxBridgeClient.h"
#include "tools/common/OutputWav.h"

#include <algorithm>

using namespace tidewell;

namespace {
constexpr int kBlocksPerChunk = 64;
}

OfflineRender::OfflineRender(
    FxBridgeClient& client, juce::AudioFormatReader& reader, OutputWav& output, const std::atomic<bool>& stop)
    : client(client)
    , reader(reader)
    , output(output)
    , stop(stop)
{
    const int chunk = kBlocksPerChunk * static_cast<int>(client.blockSize());
    in.setSize(std::max(2, static_cast<int>(reader.numChannels)), chunk);
    out.setSize(2, chunk);
}

bool OfflineRender::readChunk(std::int64_t position, int frames)
{
    in.clear();
    const std::int64_t available = std::clamp<std::int64_t>(reader.lengthInSamples - position, 0, frames);
    if (available > 0
        && !reader.read(
            in.getArrayOfWritePointers(), static_cast<int>(reader.numChannels), position, static_cast<int>(available)))
        return false;
    if (reader.numChannels == 1)
        in.copyFrom(1, 0, in, 0, 0, frames);
    return true;
}

OfflineRender::Result OfflineRender::run(
    std::int64_t tailFrames, int dropFrames, const std::function<void(std::int64_t)>& onProgress)
{
    Result result;
    const std::int64_t wanted = reader.lengthInSamples + tailFrames;
    const std::int64_t feed = wanted + dropFrames;
    std::int64_t toDrop = dropFrames;
    for (std::int64_t position = 0; position < feed;) {
        if (stop.load(std::memory_order_relaxed)) {
            result.failure = Failure::interrupted;
            result.error = "interrupted";
            return result;
        }
        const int frames = static_cast<int>(std::min<std::int64_t>(in.getNumSamples(), feed - position));
        if (!readChunk(position, frames)) {
            result.failure = Failure::input;
            result.error = "cannot read the input at frame " + std::to_string(position);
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
