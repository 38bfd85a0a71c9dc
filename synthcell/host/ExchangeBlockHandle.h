#pragma once

#include "synthcell/host/InstrumentExchangeBlock.h"

#include <cstddef>
#include <memory>
#include <string>

namespace platform {
class SharedMemory;
}

/// The process-local owner of the exchange block's mapping and view.
class ExchangeBlockHandle {
public:
    explicit ExchangeBlockHandle(std::unique_ptr<platform::SharedMemory> memory);
    ~ExchangeBlockHandle();
    ExchangeBlockHandle(const ExchangeBlockHandle&) = delete;
    ExchangeBlockHandle& operator=(const ExchangeBlockHandle&) = delete;

    void* view() const noexcept;
    InstrumentExchangeBlock* block() const noexcept;
    /// See removeExchangeBlockName.
    void removeName() noexcept;

private:
    std::unique_ptr<platform::SharedMemory> memory;
};

/// Creates the named mapping (UTF-8 name), or uses an existing one of that name
/// with its present contents. Null when it cannot be created or mapped.
std::unique_ptr<ExchangeBlockHandle> createExchangeBlock(const std::string& name, std::size_t size);

/// Opens a mapping the engine created (name in the system's narrow code page).
/// Null when there is none or it cannot be mapped.
std::unique_ptr<ExchangeBlockHandle> openExchangeBlock(const std::string& name, std::size_t size);

/// The view address, or null for no handle.
void* exchangeBlockView(const ExchangeBlockHandle* handle) noexcept;

/// Unmaps and closes; no handle is a no-op.
void closeExchangeBlock(std::unique_ptr<ExchangeBlockHandle>& handle) noexcept;

/// For a thread that ends the process while another may still use the view:
/// takes the name of a block this process created out of the name space,
/// leaving the view mapped. Safe against a closeExchangeBlock on another
/// thread; no handle (closed already) is a no-op.
void removeExchangeBlockName(std::unique_ptr<ExchangeBlockHandle>& handle) noexcept;
