/*
 * Checks the byte layout that Vst3SerializedState writes and parses: a four-byte big-endian length
 * and the component bytes, then the same for the controller bytes. One test pins the written form.
 * The other feeds read() a table of good and damaged inputs, built with concat and bigEndian, and
 * compares the result code and both blobs.
 */
#include "synthcell/vst3/Vst3SerializedState.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Result = Vst3SerializedState::ReadResult;

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes bigEndian(std::uint32_t value)
{
    return { static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value) };
}

} // namespace

TEST(Vst3SerializedState, WritesBigEndianLengthsAroundEachBlob)
{
    Vst3SerializedState state { { 1, 2, 3 }, { 9 } };
    EXPECT_EQ(state.toBytes(), (Bytes { 0, 0, 0, 3, 1, 2, 3, 0, 0, 0, 1, 9 }));
    // Two empty blobs still cost two zero lengths, so eight bytes is the shortest valid input.
    EXPECT_EQ(Vst3SerializedState {}.toBytes(), Bytes(8, 0));
}

TEST(Vst3SerializedState, ChecksBothLengthsBeforeTakingAnything)
{
    struct Case {
        const char* what;
        Bytes bytes;
        Result result;
        Bytes component;
        Bytes controller;
    };
    // The wrapping lengths are chosen so that a bounds sum done in 32 bits comes out as 0:
    // 0xfffffffc + 4 for the component, 0xfffffff8 + 8 for the controller. Such a sum would look
    // as if it fitted.
    const Case cases[] = {
        { "both empty", Bytes(8, 0), Result::ok, {}, {} },
        { "seven bytes", Bytes(7, 0), Result::tooShort, {}, {} },
        { "both blobs", concat({ bigEndian(2), { 5, 6 }, bigEndian(1), { 7 } }), Result::ok, { 5, 6 }, { 7 } },
        { "extra bytes ignored", concat({ bigEndian(1), { 5 }, bigEndian(1), { 7, 8, 9 } }), Result::ok, { 5 }, { 7 } },
        { "no controller bytes", concat({ bigEndian(1), { 5 }, bigEndian(0) }), Result::ok, { 5 }, {} },
        { "compLen past the end", concat({ bigEndian(9), { 5 }, bigEndian(0) }), Result::badCompLen, {}, {} },
        { "compLen wraps in 32 bits", concat({ bigEndian(0xfffffffc), bigEndian(0) }), Result::badCompLen, {}, {} },
        { "no room for ctrlLen", concat({ bigEndian(2), { 5, 6 }, { 0, 0 } }), Result::badCtrlLen, {}, {} },
        { "ctrlLen past the end", concat({ bigEndian(1), { 5 }, bigEndian(2), { 7 } }), Result::badCtrlLen, {}, {} },
        { "ctrlLen wraps in 32 bits", concat({ bigEndian(0), bigEndian(0xfffffff8) }), Result::badCtrlLen, {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from non-empty blobs shows that an accepted empty blob really replaces the old
        // bytes.
        Vst3SerializedState state { { 42 }, { 43 } };
        EXPECT_EQ(Vst3SerializedState::read(c.bytes, state), c.result);
        if (c.result == Result::ok) {
            EXPECT_EQ(state.component, c.component);
            EXPECT_EQ(state.controller, c.controller);
        } else {
            // A refused text leaves what was held before, both halves.
            EXPECT_EQ(state.component, Bytes { 42 });
            EXPECT_EQ(state.controller, Bytes { 43 });
        }
    }
}
