/*
 * Translates the engine's transport record into a VST3 process context, raising a flag for each
 * optional part it fills in.
 */
#include "synthcell/vst3/TransportContext.h"

using Steinberg::Vst::ProcessContext;

ProcessContext transportContext(
    const TransportRecord& transport, double sampleRate, std::int64_t continuousSamples) noexcept
{
    // Zeroed first, so a part whose flag stays off reads as 0 and not as leftover memory.
    ProcessContext context {};
    context.state = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid | ProcessContext::kProjectTimeMusicValid
        | ProcessContext::kBarPositionValid | ProcessContext::kContTimeValid;
    if (transport.flags & TransportRecord::kPlaying)
        context.state |= ProcessContext::kPlaying;
    if (transport.flags & TransportRecord::kRecording)
        context.state |= ProcessContext::kRecording;
    if (transport.flags & TransportRecord::kCycle) {
        context.state |= ProcessContext::kCycleValid | ProcessContext::kCycleActive;
        context.cycleStartMusic = transport.cycleStartQuarters;
        context.cycleEndMusic = transport.cycleEndQuarters;
    }
    // Zero stands for no system time; the flag then stays off, so that 0 isn't taken for a clock
    // reading.
    if (transport.systemTimeNs != 0) {
        context.state |= ProcessContext::kSystemTimeValid;
        context.systemTime = transport.systemTimeNs;
    }
    context.sampleRate = sampleRate;
    context.projectTimeSamples = transport.positionSamples;
    // Comes from the caller and not from the transport, whose position may jump or loop.
    context.continousTimeSamples = continuousSamples;
    context.projectTimeMusic = transport.positionQuarters;
    context.barPositionMusic = transport.barStartQuarters;
    context.tempo = transport.tempo;
    context.timeSigNumerator = transport.numerator;
    context.timeSigDenominator = transport.denominator;
    return context;
}
