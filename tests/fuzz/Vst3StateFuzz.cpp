// libFuzzer target for the VST3 instrument's serialized state as synthcell
// loads it (a preset file, a preset from the engine): the Base64 text is
// decoded and split into the component and controller blocks. Whatever the
// text, a read takes exactly the blocks its lengths name, or fails for the
// right reason and leaves the state it was given alone.
#include "common/Base64.h"
#include "synthcell/vst3/Vst3SerializedState.h"

#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

using Result = Vst3SerializedState::ReadResult;

std::uint64_t bigEndianAt(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::uint64_t(bytes[at]) << 24 | std::uint64_t(bytes[at + 1]) << 16 | std::uint64_t(bytes[at + 2]) << 8
        | bytes[at + 3];
}

// The reason a read must give, from the layout.
Result expectedResult(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 8)
        return Result::tooShort;
    std::uint64_t compLen = bigEndianAt(bytes, 0);
    if (4 + compLen > bytes.size())
        return Result::badCompLen;
    if (8 + compLen > bytes.size() || 8 + compLen + bigEndianAt(bytes, 4 + compLen) > bytes.size())
        return Result::badCtrlLen;
    return Result::ok;
}

void readTakesTheNamedBlocks(std::span<const std::uint8_t> bytes)
{
    const std::vector<std::uint8_t> before { 0xde, 0xad };
    Vst3SerializedState state { before, before };
    Result result = Vst3SerializedState::read(bytes, state);
    check(result == expectedResult(bytes), "the read fails exactly when a length points past the end");
    if (result != Result::ok) {
        check(state.component == before && state.controller == before, "a failed read changes nothing");
        return;
    }
    std::vector<std::uint8_t> layout = state.toBytes();
    check(layout.size() <= bytes.size() && std::equal(layout.begin(), layout.end(), bytes.begin()),
        "the blocks are the leading bytes; the rest is ignored");
    Vst3SerializedState again;
    check(Vst3SerializedState::read(layout, again) == Result::ok && again.component == state.component
            && again.controller == state.controller,
        "a written state reads back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string bytes;
    if (decodeBase64(text, bytes))
        readTakesTheNamedBlocks(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // The raw bytes as well, so that lengths near 2^32 are reached directly.
    readTakesTheNamedBlocks(std::span(data, size));
    return 0;
}
