/*
 * Ties the hand-over words of the exchange block to the word that marks a sleeping side:
 * engineSleeping for the rendered block awaited here, hostSleeping for what goes back.
 */
#include "engine/SynthClientWake.h"

namespace tidewell {

using Block = InstrumentExchangeBlock;

// The event wait and both buffer waits share hostSleeping, so only the kSleepOn constant tells
// them apart.
SynthClientWake::SynthClientWake(InstrumentExchangeBlock& block, const std::string& name)
    : rendered(block.renderedBlocks, block.engineSleeping, Block::kSleepOnRendered, name + ".wake.rendered")
    , hostEvents(block.midiEventCount, block.hostSleeping, Block::kSleepOnEvents, name + ".wake.events")
    , hostTaken { { block.bufferTaken[0], block.hostSleeping, Block::kSleepOnTaken, name + ".wake.taken0" },
        { block.bufferTaken[1], block.hostSleeping, Block::kSleepOnTaken, name + ".wake.taken1" } }
{ }

void SynthClientWake::announce(InstrumentExchangeBlock& block) noexcept
{
    // Release order makes earlier writes to the block visible to whoever acquires the magic.
    Block::storeRelease(block.wakeAnnounce, Block::kWakeMagic);
}

} // namespace tidewell
