/*
 * Turns the transport record set for the current block into the position info JUCE hands to
 * plug-ins; without a record there is no position.
 */
#include "rackrunner/chain/BlockPlayHead.h"

juce::Optional<juce::AudioPlayHead::PositionInfo> BlockPlayHead::getPosition() const
{
    if (!block)
        return {};
    const TransportRecord& transport = *block;
    PositionInfo position;
    position.setBpm(transport.tempo);
    position.setTimeSignature(TimeSignature { transport.numerator, transport.denominator });
    position.setTimeInSamples(transport.positionSamples);
    // Sample position 96000 at a rate of 48000 gives 2.0 seconds.
    position.setTimeInSeconds(static_cast<double>(transport.positionSamples) / sampleRate);
    position.setPpqPosition(transport.positionQuarters);
    position.setPpqPositionOfLastBarStart(transport.barStartQuarters);
    position.setIsPlaying((transport.flags & TransportRecord::kPlaying) != 0);
    position.setIsRecording((transport.flags & TransportRecord::kRecording) != 0);
    // Without the cycle flag the loop points stay unset, so a reader sees none rather than a loop
    // of zero length.
    if (transport.flags & TransportRecord::kCycle) {
        position.setIsLooping(true);
        position.setLoopPoints(LoopPoints { transport.cycleStartQuarters, transport.cycleEndQuarters });
    }
    if (transport.systemTimeNs != 0)
        position.setHostTimeNs(static_cast<std::uint64_t>(transport.systemTimeNs));
    return position;
}
