#pragma once

#include "tidewell/MidiEvent.h"

#include "synthcell/host/InstrumentExchangeBlock.h"

#include <span>

namespace tidewell {

/// The exchange block's record of one event: the status byte split into kind
/// and channel, the data bytes where that kind keeps them.
InstrumentMidiEvent toRecord(const MidiEvent& event) noexcept;

/// Writes the records of `events` into `into`, which holds at least as many.
void toRecords(std::span<const MidiEvent> events, InstrumentMidiEvent* into) noexcept;

} // namespace tidewell
