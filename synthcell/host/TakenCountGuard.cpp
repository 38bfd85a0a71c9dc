#include "synthcell/host/TakenCountGuard.h"

#include "synthcell/host/HostLog.h"

bool TakenCountGuard::taken(std::uint32_t buffer, std::uint32_t takenCount, std::uint32_t rendered) noexcept
{
    // Counters wrap: compared by their difference.
    if (takenCount == rendered)
        return true;
    if (takenCount == rendered - 1)
        return false;
    // Once per run: an engine stuck in this state would otherwise log at the
    // poll rate.
    if (refused++ == 0)
        hostLogFlushed("[synthcell] bufferTaken[%u]=%u cannot be with %u blocks rendered into that buffer - waiting "
                       "until the engine's count is sane ch=%u\n",
            buffer, takenCount, rendered, channel);
    return false;
}

void TakenCountGuard::logSummary() const noexcept
{
    if (refused != 0)
        hostLogFlushed("[synthcell] bufferTaken out of range on %llu looks ch=%u\n",
            static_cast<unsigned long long>(refused), channel);
}
