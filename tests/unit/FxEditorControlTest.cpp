// The engine side's editor remote: packed sizes and the capture file.

#include "tidewell/FxEditorControl.h"
#include "rackrunner/exchange/ControlCommands.h"

#include <gtest/gtest.h>

using namespace tidewell;

namespace {

// The width sits above twelve bits of height in one whole number carried as a float: 800x724 is
// 800 * 4096 + 724 = 3277524. The largest pair, 4095x4095, gives 16777215, which is 2^24 - 1 and
// so still exact in a float; a coarser rounding would show up as a wrong height.
TEST(FxEditorControlSize, PacksWidthAndHeightExactlyAsRackrunnerUnpacksThem)
{
    struct Case {
        std::int32_t width, height;
    };
    for (auto c : { Case { 0, 0 }, Case { 800, 724 }, Case { 1, 4095 }, Case { 2049, 1 }, Case { 4095, 4095 },
             Case { 4095, 0 } }) {
        auto value = FxEditorControl::packSize(c.width, c.height);
        ASSERT_TRUE(value);
        fxprotocol::EditorSize size = fxprotocol::unpackEditorSize(*value);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
    EXPECT_EQ(FxEditorControl::packSize(800, 724), 3277524.0f);
    // A side of 4096 needs a thirteenth bit. Packed regardless, 1x4096 would become 8192 and read
    // back as 2x0, so such sizes yield no value.
    EXPECT_FALSE(FxEditorControl::packSize(4096, 1));
    EXPECT_FALSE(FxEditorControl::packSize(1, 4096));
    EXPECT_FALSE(FxEditorControl::packSize(-1, 10));
}

TEST(FxEditorControlCapture, ReadsWhatRackrunnerWrites)
{
    // The explicit length of 3 keeps the leading zero byte, which would otherwise end the string.
    // Base64 turns each started group of three bytes into four characters, so 1 byte gives 4 and
    // 300 give 400.
    for (std::string bytes :
        { std::string(), std::string("a"), std::string("\x00\xff\x10", 3), std::string(300, 'q') }) {
        auto capture = FxEditorControl::parseCaptureFile(captureFileText(6, bytes));
        ASSERT_TRUE(capture) << captureFileText(6, bytes);
        EXPECT_EQ(capture->slot, 6);
        EXPECT_EQ(capture->presetB64.size(), 4 * ((bytes.size() + 2) / 3));
    }
    // rackrunner writes a capture for any slot number it is sent.
    for (std::int32_t slot : { -1, INT32_MIN, INT32_MAX, 0 }) {
        auto capture = FxEditorControl::parseCaptureFile(captureFileText(slot, "xyz"));
        ASSERT_TRUE(capture) << captureFileText(slot, "xyz");
        EXPECT_EQ(capture->slot, slot);
        EXPECT_EQ(capture->presetB64, "eHl6");
    }
}

TEST(FxEditorControlCapture, RefusesAnythingElse)
{
    // The parser takes only the exact form the writer produces, so a missing final newline, a CRLF
    // or a stray space is enough to refuse the text. The two slot numbers 2147483648 and
    // -2147483649 are each one step outside the 32-bit range whose ends are accepted above.
    const char* texts[] = {
        "",
        "{\"slot\":1,\"preset_b64\":\"eHl6\"}",
        "{\"slot\":1,\"preset_b64\":\"eHl6\"}\r\n",
        "{\"slot\":,\"preset_b64\":\"eHl6\"}\n",
        "{\"slot\":1 ,\"preset_b64\":\"eHl6\"}\n",
        "{\"slot\":1,\"preset_b64\":\"eH\"l6\"}\n",
        "{\"slot\":1,\"preset_b64\":\"eH-_\"}\n",
        "{\"slot\":99999999999,\"preset_b64\":\"eHl6\"}\n",
        "{\"slot\":2147483648,\"preset_b64\":\"eHl6\"}\n",
        "{\"slot\":-2147483649,\"preset_b64\":\"eHl6\"}\n",
        " {\"slot\":1,\"preset_b64\":\"eHl6\"}\n",
    };
    for (const char* text : texts)
        EXPECT_FALSE(FxEditorControl::parseCaptureFile(text)) << text;
}

} // namespace
