#pragma once

#include "common/TransportRecord.h"
#include "rackrunner/exchange/FxTransportBlock.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class SharedMemory;
} // namespace platform

/// The engine's transport for the exchange loop: the checked record of each
/// input block, from the transport block the job names. Off without one, and
/// then no block has a transport, as for an engine that knows nothing of it.
/// Loop thread only. take() neither allocates, locks nor makes a system call;
/// it logs once a run, at the first record it refuses.
class TransportFeed {
public:
    /// Off.
    TransportFeed();
    /// On, reading the records of `block`, which the caller keeps mapped.
    explicit TransportFeed(FxTransportBlock& block) noexcept;
    ~TransportFeed();
    TransportFeed(TransportFeed&&) noexcept;
    TransportFeed& operator=(TransportFeed&&) noexcept;

    /// The feed of the job's transport block (jobTransportBlock's name): off
    /// without a name, and off after a line that says why when the name was
    /// refused, the block cannot be opened or its magic is not there.
    static TransportFeed open(const std::optional<std::string>& name);

    bool on() const noexcept { return block != nullptr; }

    /// The transport of input block `counter`, asked once per block in order,
    /// after the block is taken and before its slot is handed back. A record
    /// that does not pass TransportRecord::checked() is counted and replaced
    /// by the transport of the block before, moved on by `frames` at
    /// `sampleRate`; none while no record was valid yet, or while off.
    std::optional<TransportRecord> take(std::uint32_t counter, std::uint32_t frames, double sampleRate) noexcept;

    /// Records refused so far.
    std::uint64_t refusedRecords() const noexcept { return refused; }

    /// Logs how many records were refused, when there were any.
    void logSummary() const;

private:
    void logRefusal() const;

    std::unique_ptr<platform::SharedMemory> memory;
    FxTransportBlock* block = nullptr;
    std::optional<TransportRecord> last; ///< the transport of the block before
    std::uint64_t taken = 0;
    std::uint64_t refused = 0;
};
