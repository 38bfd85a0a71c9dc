#pragma once

#include <cstdint>
#include <string>

class INativeInstrument;
struct InstrumentExchangeBlock;

/// Moves the instrument's serialized state between the preset file, the
/// engine's incoming presets and the published state in the exchange block,
/// and runs the panic procedure that follows every applied preset.
class PresetExchange {
public:
    PresetExchange(InstrumentExchangeBlock& block, INativeInstrument& instrument, std::uint32_t channel);

    /// Applies a preset file once at start-up (no stub limit for files).
    void applyPresetFile(const std::string& path);

    /// The start-up publication, followed by the panic procedure.
    void publishInitial();

    /// Takes a pending preset out of the block: stubs are rejected, oversized
    /// lengths are left alone, the rest is applied and published, and the
    /// panic follows. True when a preset was applied (and the panic ran).
    bool serviceIncoming();

    /// Publishes the state again when it differs from the last publication.
    void republishCheck();

    /// Releases the sustain pedal and every note, then refreshes the last
    /// published state without writing the block.
    void panic();

    const std::string& lastPublished() const noexcept { return published; }

private:
    std::string capture();
    void publish(const std::string& state);

    InstrumentExchangeBlock& block;
    INativeInstrument& instrument;
    std::uint32_t channel;
    std::string published;
    std::string incoming;
};
