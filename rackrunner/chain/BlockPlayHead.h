#pragma once

#include "common/TransportRecord.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

/// The play head the chain's effects get while the engine gives its
/// transport: the position of the block being processed, from its checked
/// record. JUCE's VST3 hosting makes each plug-in's process context of it,
/// with the validity flags of what is given. A block without a transport has
/// no position, as a chain without a play head. Set and read on the exchange
/// loop thread; nothing allocates.
class BlockPlayHead : public juce::AudioPlayHead {
public:
    /// The stream's sample rate, for the time in seconds.
    void prepare(double rate) noexcept { sampleRate = rate; }

    /// The transport of the next block processed, none for no position.
    void setBlock(const std::optional<TransportRecord>& transport) noexcept { block = transport; }

    juce::Optional<PositionInfo> getPosition() const override;

private:
    std::optional<TransportRecord> block;
    double sampleRate = 48000.0;
};
