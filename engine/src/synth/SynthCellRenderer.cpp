#include "tidewell/SynthCellRenderer.h"

#include "tidewell/SynthCellClient.h"

#include "engine/src/synth/MidiRecord.h"
#include "synthcell/host/HeldNotes.h"
#include "synthcell/host/InstrumentExchangeBlock.h"

#include <algorithm>
#include <cmath>

namespace tidewell {

using Block = InstrumentExchangeBlock;

struct SynthCellRenderer::Notes {
    HeldNotes held;
};

SynthCellRenderer::SynthCellRenderer(SynthCellClient& c)
    : client(c)
    , scratch(2 * Block::kMaxFrames)
    , heldNotes(std::make_unique<Notes>())
{ }

SynthCellRenderer::~SynthCellRenderer() = default;

bool SynthCellRenderer::begin()
{
    if (!client.waitBlock(scratch.data(), scratch.data() + Block::kMaxFrames))
        return false;
    heldNotes->held = HeldNotes::forFormat(client.format());
    followSilenceRule(scratch.data(), scratch.data() + Block::kMaxFrames);
    return true;
}

bool SynthCellRenderer::sendPending()
{
    if (pending.empty())
        return true;
    std::size_t count = std::min<std::size_t>(pending.size(), Block::kMidiSlots);
    std::span<const MidiEvent> batch(pending.data(), count);
    if (!client.sendMidi(batch))
        return false;
    // synthcell counts held notes and leaves silence exactly like this.
    for (const auto& event : batch)
        heldNotes->held.follow(toRecord(event));
    silent = false;
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count));
    // What spills over into the next block is late already: it starts that block.
    for (auto& event : pending)
        event.frame_offset = 0;
    return true;
}

void SynthCellRenderer::followSilenceRule(const float* left, const float* right)
{
    if (heldNotes->held.any())
        return;
    float peak = 0.0f;
    for (std::uint32_t i = 0; i < client.blockSize(); ++i)
        peak = std::max({ peak, std::fabs(left[i]), std::fabs(right[i]) });
    if (peak < Block::kSilencePeak)
        silent = true;
}

bool SynthCellRenderer::renderBlock(
    std::span<const MidiEvent> events, const Transport& transport, float* left, float* right)
{
    // Written when the held block is handed back, so the pass that renders
    // these frames takes it.
    client.setTransport(transport);
    return renderBlock(events, left, right);
}

bool SynthCellRenderer::renderBlock(std::span<const MidiEvent> events, float* left, float* right)
{
    pending.insert(pending.end(), events.begin(), events.end());
    // Events first, while synthcell still waits for the block it rendered
    // last; handing that block back lets it start the pass that reads them.
    if (!sendPending())
        return false;
    // What is left waits in order, so the events of this block that did not
    // fit are the last ones; those of earlier blocks were counted then.
    late += std::min(pending.size(), events.size());
    client.releaseBlock();
    if (silent && !client.blockReady()) {
        std::fill_n(left, client.blockSize(), 0.0f);
        std::fill_n(right, client.blockSize(), 0.0f);
        ++skipped;
        return true;
    }
    // The buffer stays held until the next block's events are written.
    if (!client.waitBlock(left, right))
        return false;
    ++rendered;
    followSilenceRule(left, right);
    return true;
}

} // namespace tidewell
