#include "rackrunner/exchange/RingGuard.h"

#include "rackrunner/exchange/FxExchangeBlock.h"

#include <iostream>

namespace {

/// Fills from here on are a write counter behind its read counter.
constexpr std::uint32_t kBehind = 0x80000000u;

} // namespace

std::optional<std::uint32_t> RingGuard::accept(std::uint32_t inFill, std::uint32_t outFill)
{
    if (inFill <= FxExchangeBlock::kInSlots && outFill <= FxExchangeBlock::kOutSlots)
        return 0;
    if (inFill < kBehind && outFill <= FxExchangeBlock::kOutSlots) {
        std::uint32_t writtenOver = inFill - FxExchangeBlock::kInSlots;
        // Once per run: an engine that keeps overrunning would otherwise log
        // at the block rate.
        if (overruns++ == 0)
            std::cerr << "[JuceFxLoop] input ring overrun: input fill=" << inFill << ", " << writtenOver
                      << " written over — taking the " << FxExchangeBlock::kInSlots << " the ring holds" << std::endl;
        lost += writtenOver;
        return writtenOver;
    }
    // Once per run: an engine stuck in this state would otherwise log at the
    // poll rate.
    if (refused++ == 0)
        std::cerr << "[JuceFxLoop] ring counters out of range: input fill=" << inFill << " output fill=" << outFill
                  << " — taking nothing until they are sane" << std::endl;
    return std::nullopt;
}

void RingGuard::logSummary() const
{
    if (overruns != 0)
        std::cerr << "[JuceFxLoop] input ring overrun on " << overruns << " passes, " << lost << " blocks written over"
                  << std::endl;
    if (refused != 0)
        std::cerr << "[JuceFxLoop] ring counters out of range on " << refused << " passes" << std::endl;
}
