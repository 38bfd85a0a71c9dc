/*
 * Checks how an editor size is unpacked from one float and how a capture's file name and JSON line
 * are formed.
 */
#include "rackrunner/exchange/ControlCommands.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(ControlCommands, UnpacksWidthTimesFourKPlusHeight)
{
    // 800 * 4096 + 724 = 3277524. Fractions round to nearest, so 4095.5 becomes 4096, width 1 and
    // height 0; negative, NaN and huge values give 0 by 0.
    struct Case {
        float value;
        std::int32_t width;
        std::int32_t height;
    } cases[] = {
        { 3277524.0f, 800, 724 },
        { 0.0f, 0, 0 },
        { -5.0f, 0, 0 },
        { NAN, 0, 0 },
        { 4096.4f, 1, 0 },
        { 4095.5f, 1, 0 },
        { 1e20f, 0, 0 },
        { 3840.0f * 4096 + 2160, 3840, 2160 },
    };
    for (const auto& c : cases) {
        fxprotocol::EditorSize size = fxprotocol::unpackEditorSize(c.value);
        EXPECT_EQ(size.width, c.width) << c.value;
        EXPECT_EQ(size.height, c.height) << c.value;
    }
}

TEST(ControlCommands, CaptureFileIsOneJsonLine)
{
    EXPECT_EQ(fxprotocol::captureFilePath("C:\\jobs\\fx1.json"), "C:\\jobs\\fx1.json.preset.json");
    EXPECT_EQ(captureFileText(3, "ABCD"), "{\"slot\":3,\"preset_b64\":\"QUJDRA==\"}\n");
    EXPECT_EQ(captureFileText(0, ""), "{\"slot\":0,\"preset_b64\":\"\"}\n");
}

} // namespace
