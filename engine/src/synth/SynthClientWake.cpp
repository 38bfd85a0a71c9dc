/*
 * Ties four waits to one exchange block under a shared name, and announces woken hand-overs in it.
 */
#include "engine/src/synth/SynthClientWake.h"

namespace tidewell {

using Block = InstrumentExchangeBlock;

SynthClientWake::SynthClientWake(InstrumentExchangeBlock& block, const std::string& name)
    : rendered(block, instrumentprotocol::kEngineRendered, name)
    , hostEvents(block, instrumentprotocol::kHostEvents, name)
    , hostTaken { { block, instrumentprotocol::kHostTaken[0], name },
        { block, instrumentprotocol::kHostTaken[1], name } }
{ }

void SynthClientWake::announce(InstrumentExchangeBlock& block) noexcept
{
    // Release order: a reader that acquires this value also sees this thread's earlier writes to
    // the block.
    Block::storeRelease(block.wakeAnnounce, Block::kWakeMagic);
}

} // namespace tidewell
