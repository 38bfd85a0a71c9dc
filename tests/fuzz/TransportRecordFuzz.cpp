// libFuzzer target for the transport record an engine writes into the
// exchange blocks: any 72 bytes are refused or give a record whose fields a
// transport can hold, and such a record stays one when moved on by a block at
// any sample rate the programs take.
#include "common/TransportRecord.h"

#include "tests/fuzz/FuzzCheck.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void holdable(const TransportRecord& record)
{
    check(std::isfinite(record.tempo) && record.tempo > 0.0 && record.tempo <= 10'000.0, "a tempo above 0");
    check(record.numerator >= 1 && record.numerator <= 64, "a numerator of 1 to 64");
    check(record.denominator >= 1 && record.denominator <= 64 && (record.denominator & (record.denominator - 1)) == 0,
        "a denominator that is a power of two");
    check(std::isfinite(record.positionQuarters) && std::isfinite(record.barStartQuarters), "finite positions");
    check((record.flags & ~TransportRecord::kKnownFlags) == 0 && record.reserved == 0, "no unknown bits");
    check(!(record.flags & TransportRecord::kCycle) || record.cycleEndQuarters > record.cycleStartQuarters,
        "a cycle that ends after it starts");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < sizeof(TransportRecord) + 3)
        return 0;
    TransportRecord written;
    std::memcpy(&written, data, sizeof written);
    const auto record = written.checked();
    if (!record)
        return 0;
    holdable(*record);
    const std::int64_t frames = 1 + data[sizeof written] % 256;
    const double sampleRates[] = { 8000.0, 44100.0, 48000.0, 96000.0, 384000.0 };
    const double rate = sampleRates[data[sizeof written + 1] % 5];
    TransportRecord moved = *record;
    for (int block = 0; block < 1 + data[sizeof written + 2] % 16; ++block)
        moved = moved.advanced(frames, rate);
    check(std::isfinite(moved.positionQuarters) && std::isfinite(moved.barStartQuarters), "finite once moved on");
    check(moved.barStartQuarters <= moved.positionQuarters + 1e-6 * std::fabs(moved.positionQuarters) + 1e-9
            || moved.barStartQuarters == record->barStartQuarters,
        "the bar start stays at or before the position once past it");
    const std::int64_t blocks = 1 + data[sizeof written + 2] % 16;
    const bool playing = (record->flags & TransportRecord::kPlaying) != 0;
    check(moved.positionSamples == record->positionSamples + (playing ? frames * blocks : 0),
        "the sample position moves by the frames while playing, and stands still stopped");
    return 0;
}
