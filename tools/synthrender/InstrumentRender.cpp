/*
 * Renders block after block and keeps its place in `index`, so that renderOn can be called again
 * after a lost child. A block's events go from the timeline to synthcell, and the audio comes back
 * through `left` and `right` into the output. `index` moves on only when all of that has worked,
 * so a block that failed in the instrument is rendered again after relaunch, with the notes in
 * `resumed` ahead of its own events.
 */
#include "tools/synthrender/InstrumentRender.h"

#include "platform/Console.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

InstrumentRender::InstrumentRender(SynthcellChild& synthcell, const MidiTimeline& timeline, OutputWav& wav,
    RenderProgress& progress, RelaunchState& restore, const Blocks& blocks)
    : synthcell(synthcell)
    , timeline(timeline)
    , wav(wav)
    , progress(progress)
    , blocks(blocks)
    , left(static_cast<std::size_t>(blocks.frames))
    , right(static_cast<std::size_t>(blocks.frames))
    , restore(restore)
{ }

bool InstrumentRender::renderOn()
{
    failure = Failure::none;
    while (index < blocks.count) {
        if (platform::interruptFlag().load(std::memory_order_relaxed)) {
            failure = Failure::interrupted;
            return false;
        }
        if (!renderBlock())
            return false;
        ++index;
        progress.update(index * blocks.frames);
    }
    return true;
}

bool InstrumentRender::renderBlock()
{
    std::span<const tidewell::MidiEvent> events = timeline.eventsOfBlock(index);
    // The held notes all lie at frame 0, so putting them first keeps the events in time order.
    if (!resumed.empty()) {
        resumed.insert(resumed.end(), events.begin(), events.end());
        events = resumed;
    }
    if (!synthcell.renderer().renderBlock(events, timeline.transportOfBlock(index), left.data(), right.data())) {
        failure = Failure::instrument;
        return false;
    }
    // Only now may the list go: `events` can point into it until renderBlock has returned.
    resumed.clear();
    warnOfLateEvents();
    for (int i = 0; i < blocks.frames; ++i)
        largest = std::max({ largest, std::fabs(left[i]), std::fabs(right[i]) });
    if (!wav.write(left.data(), right.data(), blocks.frames)) {
        failure = Failure::output;
        return false;
    }
    return true;
}

void InstrumentRender::warnOfLateEvents()
{
    if (synthcell.lateEvents() == 0 || warnedLate)
        return;
    warnedLate = true;
    std::fprintf(stderr,
        "synthrender: warning: more than %zu events in the block at %.3f s; the rest take effect at the "
        "start of the next block (counted in the report)\n",
        static_cast<std::size_t>(tidewell::kMidiEventsPerBlock),
        static_cast<double>(index) * blocks.frames / blocks.sampleRate);
}

bool InstrumentRender::relaunch()
{
    const std::optional<std::string>& state = synthcell.rescuedState();
    // Without a published state the preset is left alone and the relaunch goes on.
    if (state && !state->empty()) {
        if (!restore.write(*state, stateError))
            return false;
        synthcell.loadPreset(restore.path());
    }
    // The first start gets block 0's transport from the client settings; a later one must be told
    // its block before it starts.
    synthcell.playFrom(timeline.transportOfBlock(index));
    if (!synthcell.start())
        return false;
    resumed = timeline.notesHeldAt(index);
    return true;
}
