/*
 * Packs the two state blocks into one byte string and takes it apart again. Reading follows the
 * order of writing, since the second length can be found only once the first is known.
 */
#include "synthcell/vst3/Vst3SerializedState.h"

namespace {

void appendBigEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    // The top byte goes first whatever the machine's byte order: 258 is written as 0, 0, 1, 2.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The caller must make sure that four bytes exist from `at` on.
std::uint32_t readBigEndian(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) | (std::uint32_t(bytes[at + 2]) << 8)
        | std::uint32_t(bytes[at + 3]);
}

} // namespace

std::vector<std::uint8_t> Vst3SerializedState::toBytes() const
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(8 + component.size() + controller.size());
    appendBigEndian(bytes, static_cast<std::uint32_t>(component.size()));
    bytes.insert(bytes.end(), component.begin(), component.end());
    appendBigEndian(bytes, static_cast<std::uint32_t>(controller.size()));
    bytes.insert(bytes.end(), controller.begin(), controller.end());
    return bytes;
}

Vst3SerializedState::ReadResult Vst3SerializedState::read(
    std::span<const std::uint8_t> bytes, Vst3SerializedState& state)
{
    // Two empty blocks still take 8 bytes for their lengths.
    if (bytes.size() < 8)
        return ReadResult::tooShort;
    // 64-bit sums: a length near 2^32 must not wrap around and pass the check.
    const std::uint64_t size = bytes.size();
    const std::uint64_t compLen = readBigEndian(bytes, 0);
    if (4 + compLen > size)
        return ReadResult::badCompLen;
    // The second length needs four bytes of its own: with 10 bytes and compLen 4, the component
    // ends at 8 and only 2 remain.
    if (8 + compLen > size)
        return ReadResult::badCtrlLen;
    const std::uint64_t ctrlLen = readBigEndian(bytes, 4 + compLen);
    if (8 + compLen + ctrlLen > size)
        return ReadResult::badCtrlLen;
    auto componentBytes = bytes.subspan(4, compLen);
    auto controllerBytes = bytes.subspan(8 + compLen, ctrlLen);
    state.component.assign(componentBytes.begin(), componentBytes.end());
    state.controller.assign(controllerBytes.begin(), controllerBytes.end());
    return ReadResult::ok;
}
