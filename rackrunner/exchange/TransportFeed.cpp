#include "rackrunner/exchange/TransportFeed.h"

#include "platform/SharedMemory.h"

#include <atomic>
#include <cstring>
#include <iostream>

TransportFeed::TransportFeed() = default;

TransportFeed::TransportFeed(FxTransportBlock& view) noexcept
    : block(&view)
{ }

TransportFeed::~TransportFeed() = default;
TransportFeed::TransportFeed(TransportFeed&&) noexcept = default;
TransportFeed& TransportFeed::operator=(TransportFeed&&) noexcept = default;

TransportFeed TransportFeed::open(const std::optional<std::string>& name)
{
    if (!name)
        return {};
    if (name->empty()) {
        std::cerr << "[JuceFxLoop] transport block name refused — no play head" << std::endl;
        return {};
    }
    auto memory = platform::SharedMemory::openExisting(*name, sizeof(FxTransportBlock));
    if (!memory) {
        std::cerr << "[JuceFxLoop] cannot open transport block: " << *name << " — no play head" << std::endl;
        return {};
    }
    auto& view = *static_cast<FxTransportBlock*>(memory->data());
    // The engine writes the magic before it writes the job.
    if (std::atomic_ref<std::uint32_t>(view.magic).load(std::memory_order_acquire) != FxTransportBlock::kMagic) {
        std::cerr << "[JuceFxLoop] transport block magic mismatch: " << *name << " — no play head" << std::endl;
        return {};
    }
    std::cerr << "[JuceFxLoop] transport announced by the engine: the plug-ins get a play head" << std::endl;
    TransportFeed feed(view);
    feed.memory = std::move(memory);
    return feed;
}

std::optional<TransportRecord> TransportFeed::take(
    std::uint32_t counter, std::uint32_t frames, double sampleRate) noexcept
{
    if (block == nullptr)
        return std::nullopt;
    // A copy first: the engine's process may write the slot at any time, and
    // the copy is what is checked and used.
    TransportRecord record;
    std::memcpy(&record, &block->record(counter), sizeof record);
    std::optional<TransportRecord> transport = record.checked();
    if (!transport) {
        if (refused++ == 0)
            logRefusal();
        if (last)
            transport = last->advanced(frames, sampleRate);
    }
    last = transport;
    ++taken;
    return transport;
}

// Once per run: an engine that keeps writing bad records would otherwise log
// at the block rate.
void TransportFeed::logRefusal() const
{
    std::cerr << "[JuceFxLoop] transport record refused at block " << taken
              << (last ? " — moving the last valid one on" : " — no play head until a valid one comes") << std::endl;
}

void TransportFeed::logSummary() const
{
    if (refused != 0)
        std::cerr << "[JuceFxLoop] transport records refused on " << refused << " blocks" << std::endl;
}
