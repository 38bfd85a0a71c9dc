// Anchor rectangles arrive field by field from the control thread.

#include "LogCapture.h"

#include "rackrunner/chain/JuceFxEngine.h"
#include "rackrunner/editors/JuceFxGuiHost.h"

#include <gtest/gtest.h>

namespace {

class EditorAnchors : public ::testing::Test {
protected:
    // Declared before the host, so it exists before the engine is made and outlives it.
    juce::ScopedJuceInitialiser_GUI juce; // the engine's graph wants a message manager
    fixtures::LogCapture log;
    JuceFxGuiHost host { std::make_shared<JuceFxEngine>() };
};

TEST_F(EditorAnchors, BecomeValidWithTheFourthFieldAndStayValid)
{
    host.setAnchorField(3, 'x', -1920);
    host.setAnchorField(3, 'y', 40);
    host.setAnchorField(3, 'w', 640);
    EXPECT_FALSE(host.anchorFor(3).valid);
    EXPECT_FALSE(log.contains("anchor fields"));

    // The fourth field completes the rectangle and logs it. The comparison with the whole log
    // below also proves that the first three fields logged nothing.
    host.setAnchorField(3, 'h', 480);
    Anchor anchor = host.anchorFor(3);
    EXPECT_TRUE(anchor.valid);
    EXPECT_EQ(anchor.x, -1920);
    EXPECT_EQ(anchor.h, 480);
    EXPECT_EQ(log.text(), "[JuceFxGuiHost] anchor fields slot 3 rect -1920,40 640x480\n");

    // One later field replaces only its own value: x becomes 100 while 40 and 640x480 stay, and
    // the full rectangle is logged again.
    host.setAnchorField(3, 'x', 100);
    EXPECT_TRUE(host.anchorFor(3).valid);
    EXPECT_TRUE(log.contains("[JuceFxGuiHost] anchor fields slot 3 rect 100,40 640x480\n"));
    EXPECT_FALSE(host.anchorFor(2).valid);
}

TEST_F(EditorAnchors, UnknownLettersAndSlotsBeyondSevenChangeNothing)
{
    // The slots run from 0 to 7, so 8 and -1 are the nearest values outside at either end.
    for (char letter : { 'x', 'y', 'w', 'h' }) {
        host.setAnchorField(8, letter, 5);
        host.setAnchorField(-1, letter, 5);
    }
    host.setAnchorField(0, 'x', 1);
    host.setAnchorField(0, 'y', 1);
    host.setAnchorField(0, 'w', 1);
    // Slot 0 lacks only its height here. If "z" counted as a field the anchor would turn valid,
    // and if "X" were read as "x" the value would become 7.
    host.setAnchorField(0, 'z', 7);
    host.setAnchorField(0, 'X', 7);
    EXPECT_FALSE(host.anchorFor(0).valid);
    EXPECT_EQ(host.anchorFor(0).x, 1);
    EXPECT_FALSE(host.anchorFor(8).valid);
    EXPECT_EQ(log.text(), "");
}

} // namespace
