/*
 * Renders in one or more passes that share the count of output frames written. Each renderOn()
 * renders the current span and adds to that count; after a lost child, relaunch() sets the span to
 * what remains, for the next renderOn().
 */
#include "tools/fxrender/ChainRender.h"

#include "platform/Console.h"

#include <algorithm>

namespace {

constexpr int kBlocksPerChunk = 64;

} // namespace

ChainRender::ChainRender(RackrunnerChild& rackrunner, const tidewell::FxJobFile& job, juce::AudioFormatReader& reader,
    OutputWav& output, RenderProgress& progress, const Frames& frames, const TransportOptions& transport)
    : rackrunner(rackrunner)
    , job(job)
    , reader(reader)
    , output(output)
    , progress(progress)
    , frames(frames)
    , transport(transport)
    , span { 0, frames.wanted, frames.dropped }
{ }

bool ChainRender::renderOn()
{
    OfflineRender renderer(rackrunner.client(), reader, output, platform::interruptFlag(), kBlocksPerChunk);
    const std::int64_t base = written;
    const std::int64_t total = frames.total();
    last = renderer.run(span, [&](std::int64_t done) { progress.update(std::min(base + done, total)); });
    written += last.framesWritten;
    last.framesWritten = written;
    return last.failure == OfflineRender::Failure::none;
}

bool ChainRender::childLost() const { return last.failure == OfflineRender::Failure::bridge && rackrunner.lost(); }

bool ChainRender::relaunch()
{
    // The input frame fed first is the song position of the first block.
    const std::int64_t inputStart = written - frames.kept;
    rackrunner.playFrom(transport.at(inputStart, rackrunner.client().sampleRate()));
    if (!rackrunner.start(job))
        return false;
    // With 1000 frames wanted, 100 kept and 400 written, input starts again at 300 and 600 frames
    // remain. The new latency is dropped even with --keep-latency, because inputStart already
    // allows for the shift.
    span = { inputStart, frames.wanted - written, rackrunner.client().totalLatency() };
    return true;
}
