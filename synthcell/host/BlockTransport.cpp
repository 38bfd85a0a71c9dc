#include "synthcell/host/BlockTransport.h"

#include "synthcell/host/HostLog.h"
#include "synthcell/host/InstrumentExchangeBlock.h"

using Block = InstrumentExchangeBlock;

BlockTransport::BlockTransport(std::uint32_t ch, std::uint32_t frames, double rate) noexcept
    : channel(ch)
    , blockSize(frames)
    , sampleRate(rate)
{ }

void BlockTransport::take(InstrumentExchangeBlock& block) noexcept
{
    // Without the announcement the other words may hold anything: an engine
    // that knows nothing of them is never read beyond that one word.
    if (Block::loadAcquire(block.transportAnnounce) != Block::kTransportMagic)
        return;
    if (Block::loadAcquire(block.transportPending) != 1)
        return;
    const TransportRecord copy = block.transport;
    // The engine may write the next record as soon as it sees 0.
    Block::storeRelease(block.transportPending, 0);
    if (const std::optional<TransportRecord> valid = copy.checked())
        upcoming = valid;
    else
        refuse();
}

void BlockTransport::rendered() noexcept
{
    if (upcoming)
        upcoming = upcoming->advanced(blockSize, sampleRate);
}

void BlockTransport::refuse() noexcept
{
    // Once per run: an engine that writes such records would otherwise log
    // at the block rate.
    if (refused++ == 0)
        hostLogFlushed("[synthcell] transport record refused (a field no transport can hold) - the blocks keep the "
                       "transport they had, moved on ch=%u\n",
            channel);
}

void BlockTransport::logSummary() const noexcept
{
    if (refused != 0)
        hostLogFlushed(
            "[synthcell] transport records refused: %llu ch=%u\n", static_cast<unsigned long long>(refused), channel);
}
