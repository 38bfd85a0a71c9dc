#include "engine/src/child/TransportOf.h"

namespace tidewell {

TransportRecord recordOf(const Transport& transport) noexcept
{
    TransportRecord record {};
    record.tempo = transport.tempo;
    record.positionQuarters = transport.position_quarters;
    record.barStartQuarters = transport.bar_start_quarters;
    record.cycleStartQuarters = transport.cycle_start_quarters;
    record.cycleEndQuarters = transport.cycle_end_quarters;
    record.positionSamples = transport.position_samples;
    record.systemTimeNs = transport.system_time_ns;
    record.numerator = transport.time_signature_numerator;
    record.denominator = transport.time_signature_denominator;
    record.flags = transport.flags;
    return record;
}

} // namespace tidewell
