/*
 * Filters the engine's block size word; the caller passes its present size and goes on with the
 * one returned.
 */
#include "rackrunner/exchange/BlockSizeGate.h"

#include "rackrunner/exchange/FxExchangeBlock.h"

#include <iostream>

std::uint32_t BlockSizeGate::accept(std::uint32_t word, std::uint32_t current)
{
    if (word >= 1 && word <= FxExchangeBlock::kMaxFrames) {
        // Accepting re-arms the log: 0, 128, 0 reports 0 twice.
        lastRefused.reset();
        return word;
    }
    if (lastRefused != word) {
        lastRefused = word;
        std::cerr << "[JuceFxLoop] blockSize=" << word << " refused (1..256), keeping " << current << std::endl;
    }
    return current;
}
