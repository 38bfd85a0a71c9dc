/*
 * Owns one shared-memory mapping and hands out its address as the exchange block, with null
 * standing for a mapping that could not be had. Closing and removing the name take the same lock,
 * so neither can run while the other is halfway through the handle.
 */
#include "synthcell/host/ExchangeBlockHandle.h"

#include "platform/SharedMemory.h"

#include <mutex>

namespace {

// Held while a handle is closed or its name removed, on whichever thread.
std::mutex closing;

} // namespace

ExchangeBlockHandle::ExchangeBlockHandle(std::unique_ptr<platform::SharedMemory> m)
    : memory(std::move(m))
{ }

// Defined here, where SharedMemory is a complete type; the header only declares it, and unique_ptr
// cannot delete an incomplete type.
ExchangeBlockHandle::~ExchangeBlockHandle() = default;

void* ExchangeBlockHandle::view() const noexcept { return memory ? memory->data() : nullptr; }

InstrumentExchangeBlock* ExchangeBlockHandle::block() const noexcept
{
    // A mapping shorter than the struct gives null, since its last fields would lie past the end.
    if (!memory || memory->size() < sizeof(InstrumentExchangeBlock))
        return nullptr;
    return static_cast<InstrumentExchangeBlock*>(memory->data());
}

std::unique_ptr<ExchangeBlockHandle> createExchangeBlock(const std::string& name, std::size_t size)
{
    auto memory = platform::SharedMemory::createOrOpen(name, size);
    return memory ? std::make_unique<ExchangeBlockHandle>(std::move(memory)) : nullptr;
}

std::unique_ptr<ExchangeBlockHandle> openExchangeBlock(const std::string& name, std::size_t size)
{
    auto memory = platform::SharedMemory::openExistingNarrow(name, size);
    return memory ? std::make_unique<ExchangeBlockHandle>(std::move(memory)) : nullptr;
}

void* exchangeBlockView(const ExchangeBlockHandle* handle) noexcept { return handle ? handle->view() : nullptr; }

void ExchangeBlockHandle::removeName() noexcept
{
    if (memory)
        memory->removeName();
}

void closeExchangeBlock(std::unique_ptr<ExchangeBlockHandle>& handle) noexcept
{
    std::lock_guard lock(closing);
    // Leaves the pointer null, which a later removeExchangeBlockName then finds.
    handle.reset();
}

void removeExchangeBlockName(std::unique_ptr<ExchangeBlockHandle>& handle) noexcept
{
    std::lock_guard lock(closing);
    if (handle)
        handle->removeName();
}
