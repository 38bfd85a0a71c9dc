#include "rackrunner/exchange/RingGuard.h"

#include "rackrunner/exchange/FxExchangeBlock.h"

#include <iostream>

bool RingGuard::accept(std::uint32_t inFill, std::uint32_t outFill)
{
    if (inFill <= FxExchangeBlock::kInSlots && outFill <= FxExchangeBlock::kOutSlots)
        return true;
    // Once per run: an engine stuck in this state would otherwise log at the
    // poll rate.
    if (refused++ == 0)
        std::cerr << "[JuceFxLoop] ring counters out of range: input fill=" << inFill << " output fill=" << outFill
                  << " — taking nothing until they are sane" << std::endl;
    return false;
}

void RingGuard::logSummary() const
{
    if (refused != 0)
        std::cerr << "[JuceFxLoop] ring counters out of range on " << refused << " passes" << std::endl;
}
