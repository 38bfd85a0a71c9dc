#include "engine/src/synth/PublishedStateReader.h"

#include "platform/Clock.h"

#include <atomic>
#include <utility>

namespace tidewell {

using Block = InstrumentExchangeBlock;

namespace {

constexpr int kPauseBetweenCopiesMs = 1;

} // namespace

PublishedStateReader::PublishedStateReader(InstrumentExchangeBlock& b, std::function<void()> p)
    : block(b)
    , pause(std::move(p))
{
    if (!pause)
        pause = [] { platform::sleepMs(kPauseBetweenCopiesMs); };
    first.reserve(Block::kPresetCapacity);
    second.reserve(Block::kPresetCapacity);
}

// The length is read with acquire order, so the bytes of the publication it
// belongs to are visible; bytes of a later one may be too.
bool PublishedStateReader::copyInto(std::string& target)
{
    std::uint32_t length = Block::loadAcquire(block.presetOutLength);
    if (length == 0 || length >= Block::kPresetCapacity)
        return false;
    target.assign(reinterpret_cast<const char*>(block.presetOut), length);
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

PublishedStateReader::Outcome PublishedStateReader::attempt()
{
    if (!copyInto(first))
        return Outcome::none;
    pause();
    if (!copyInto(second))
        return Outcome::changing;
    return first == second ? Outcome::whole : Outcome::changing;
}

} // namespace tidewell
