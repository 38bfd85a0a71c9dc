/*
 * Copies a transport field by field between the engine's struct and the record in the exchange
 * blocks, once in each direction. The two functions mirror each other: a field added to one has to
 * be added to the other, or it is lost on the way.
 */
#include "engine/src/child/TransportOf.h"

namespace tidewell {

TransportRecord recordOf(const Transport& transport) noexcept
{
    // The braces give a field that is not assigned below a defined value instead of leftover
    // memory.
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
    // The flag bits are copied unchanged, so both structs must give each bit the same meaning.
    record.flags = transport.flags;
    return record;
}

Transport transportOf(const TransportRecord& record) noexcept
{
    Transport transport {};
    transport.tempo = record.tempo;
    transport.position_quarters = record.positionQuarters;
    transport.bar_start_quarters = record.barStartQuarters;
    transport.cycle_start_quarters = record.cycleStartQuarters;
    transport.cycle_end_quarters = record.cycleEndQuarters;
    transport.position_samples = record.positionSamples;
    transport.system_time_ns = record.systemTimeNs;
    transport.time_signature_numerator = record.numerator;
    transport.time_signature_denominator = record.denominator;
    transport.flags = record.flags;
    return transport;
}

} // namespace tidewell
