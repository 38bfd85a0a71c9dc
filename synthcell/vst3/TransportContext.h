#pragma once

#include "common/TransportRecord.h"

#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <cstdint>

/// The process context of a block whose transport the engine gave:
/// positions, tempo, time signature, bar start, cycle (valid and active while
/// it is on), the system time when there is one and `continuousSamples`
/// (the samples rendered before the block), each with its validity flag, and
/// the playing and recording states.
Steinberg::Vst::ProcessContext transportContext(
    const TransportRecord& transport, double sampleRate, std::int64_t continuousSamples) noexcept;
