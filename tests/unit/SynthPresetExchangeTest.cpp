/*
 * Checks how presets pass between a shared exchange block and an instrument, using a fake
 * instrument that keeps its state as plain text. A test offers bytes in the block, sets the fake's
 * state or writes a file, then calls the exchange and looks at the calls the fake recorded, the
 * outgoing side of the block or the lines on stdout. The order of calls matters, because a
 * republish check compares the state with what was last published.
 */
#include "synthcell/host/INativeInstrument.h"
#include "synthcell/host/InstrumentExchangeBlock.h"
#include "synthcell/host/PresetExchange.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Block = InstrumentExchangeBlock;

/// An instrument that holds whatever text it was given as its state and
/// records the calls that matter here.
class StateOnlyInstrument final : public INativeInstrument {
public:
    std::string state;
    std::vector<std::string> loaded;
    std::vector<std::string> calls;
    int captures = 0;

    bool setup(double, std::uint32_t) override { return true; }
    void noteOn(std::uint32_t, std::uint32_t, float, std::int32_t) override { }
    void noteOff(std::uint32_t, std::uint32_t note, std::int32_t) override
    {
        calls.push_back("off " + std::to_string(note));
    }
    void controlChange(std::uint32_t, std::uint32_t controller, std::uint32_t value) override
    {
        calls.push_back("cc " + std::to_string(controller) + "=" + std::to_string(value));
    }
    void programChange(std::uint32_t, std::uint32_t) override { }
    void pitchBend(std::uint32_t, std::uint32_t) override { }
    bool openGUI(NativeWindow) override { return false; }
    void closeGUI() override { }
    bool reload() override { return true; }
    bool prepareGUI(NativeWindow) override { return true; }
    bool attachView(NativeWindow) override { return false; }
    void guiIdle() override { }
    bool isGUIOpen() override { return false; }
    void captureState() override { ++captures; }
    void restoreState() override { }
    std::string getSerializedState() override { return state; }
    void loadSerializedState(const std::string& text) override
    {
        loaded.push_back(text);
        // Taking the text as the new state makes the next getSerializedState return it, so a
        // publication right after an applied preset can be matched with the text that came in.
        state = text;
    }
    void process(float*, float*, std::uint32_t) override { }
    void setTransport(const TransportRecord*) noexcept override { }
    NoteOffReach noteOffReach() const noexcept override { return NoteOffReach::everyChannel; }
    bool embedsEditorAtStartUp() const noexcept override { return false; }
};

class SynthPresetExchange : public testing::Test {
protected:
    std::unique_ptr<Block> block = std::make_unique<Block>();
    StateOnlyInstrument instrument;
    // Built from the block and the instrument, so it must be declared after both: members are
    // constructed in this order and destroyed in reverse. The 3 is the channel that appears as
    // ch=3 in the printed lines.
    PresetExchange presets { *block, instrument, 3 };

    void SetUp() override { std::memset(block.get(), 0, sizeof(Block)); }

    // Claims length bytes in the block but fills at most kPresetCapacity of them, so a test can
    // announce 0xffffffff bytes without writing past the buffer. The length itself is not
    // shortened.
    void offer(std::size_t length, char fill = 'p')
    {
        std::memset(block->presetIn, fill, std::min<std::size_t>(length, Block::kPresetCapacity));
        block->presetInLength = static_cast<std::uint32_t>(length);
    }

    std::string published() const
    {
        return std::string(reinterpret_cast<const char*>(block->presetOut), block->presetOutLength);
    }

    std::string serviceCapturingOutput()
    {
        testing::internal::CaptureStdout();
        presets.serviceIncoming();
        return testing::internal::GetCapturedStdout();
    }
};

} // namespace

TEST_F(SynthPresetExchange, IncomingPresetLengthsDecideWhatHappens)
{
    struct Case {
        std::size_t length;
        bool applied;
        std::uint32_t lengthAfter;
        const char* line;
    };
    // The rows stand on both sides of each limit: 99 bytes is still a stub and 100 is applied,
    // 65535 is applied and 65536 is not. A stub is used up, so its length goes back to 0, while a
    // length of 65536 or more stays in the block as it was.
    const Case cases[] = {
        { 0, false, 0, "" },
        { 40, false, 0, "[synthcell] preset rejected ch=3 (stub 40B)\n" },
        { 99, false, 0, "[synthcell] preset rejected ch=3 (stub 99B)\n" },
        { 100, true, 0, "[synthcell] preset applied from SHM ch=3 (100B)\n" },
        { 65535, true, 0, "[synthcell] preset applied from SHM ch=3 (65535B)\n" },
        { 65536, false, 65536, "" },
        { 0xffffffff, false, 0xffffffff, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        instrument.loaded.clear();
        offer(c.length);
        std::string output = serviceCapturingOutput();
        EXPECT_EQ(block->presetInLength, c.lengthAfter);
        ASSERT_EQ(instrument.loaded.size(), c.applied ? 1u : 0u);
        if (c.applied) {
            EXPECT_EQ(instrument.loaded[0], std::string(c.length, 'p'));
            // The state captured right after applying is published.
            EXPECT_EQ(published(), std::string(c.length, 'p'));
            EXPECT_EQ(presets.lastPublished(), published());
        }
        // Only the first characters are compared, as many as the expected line has, because an
        // applied preset prints more lines after this one.
        EXPECT_EQ(output.substr(0, std::strlen(c.line)), c.line);
    }
}

TEST_F(SynthPresetExchange, AnAppliedPresetIsFollowedByThePanic)
{
    offer(100);
    std::string output = serviceCapturingOutput();
    // Two controller messages and one note off for each of the notes 0 to 127 make 130 calls. In
    // MIDI, controller 64 is the sustain pedal and 123 is all notes off.
    ASSERT_EQ(instrument.calls.size(), 130u);
    EXPECT_EQ(instrument.calls[0], "cc 64=0");
    EXPECT_EQ(instrument.calls[1], "cc 123=0");
    EXPECT_EQ(instrument.calls[2], "off 0");
    EXPECT_EQ(instrument.calls[129], "off 127");
    EXPECT_NE(output.find("[synthcell] preset applied from SHM ch=3 (100B)\n[synthcell] panic after preset ch=3\n"),
        std::string::npos);
}

TEST_F(SynthPresetExchange, RepublishesOnlyAChangedPublishableState)
{
    instrument.state = "one";
    testing::internal::CaptureStdout();
    presets.publishInitial();
    // The line takes 47 characters with its newline; the four after it show that another line
    // follows at once.
    EXPECT_EQ(
        testing::internal::GetCapturedStdout().substr(0, 51), "[synthcell] initial preset published ch=3 (3B)\n[syn");
    EXPECT_EQ(published(), "one");

    // Marks in the block show whether an unchanged check writes anything.
    block->presetOut[0] = 'X';
    testing::internal::CaptureStdout();
    presets.republishCheck(); // unchanged: nothing written, nothing printed
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The block reads Xne while the state is still one, and yet nothing is rewritten: the check
    // goes by the text last published, not by the bytes in the block.
    EXPECT_EQ(published(), "Xne");
    block->presetOut[0] = 'o';

    instrument.state = "two";
    testing::internal::CaptureStdout();
    presets.republishCheck();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[synthcell] preset republished ch=3 (3B)\n");
    EXPECT_EQ(published(), "two");

    instrument.state.clear(); // nothing to give: the block keeps the last publication
    presets.republishCheck();
    EXPECT_EQ(published(), "two");
}

TEST_F(SynthPresetExchange, AStateOf65536BytesOrMoreIsNeverPublished)
{
    instrument.state = std::string(70000, 's');
    testing::internal::CaptureStdout();
    presets.publishInitial();
    presets.republishCheck();
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(block->presetOutLength, 0u);
    EXPECT_EQ(output.find("initial preset published"), std::string::npos);
    EXPECT_EQ(output.find("republished"), std::string::npos);
}

TEST_F(SynthPresetExchange, PresetFileIsAppliedWithoutTheStubLimit)
{
    fixtures::TempDir dir;
    const std::string path = dir.file("small.b64");
    // The temporary stream closes at the end of the statement, so the whole file is written before
    // it is read. Its 40 bytes are fewer than the 100 an incoming preset in the block needs.
    std::ofstream(path, std::ios::binary) << std::string(40, 'f');
    testing::internal::CaptureStdout();
    presets.applyPresetFile(path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[synthcell] preset restored from " + path + " (40B)\n");
    ASSERT_EQ(instrument.loaded.size(), 1u);
    EXPECT_EQ(instrument.loaded[0], std::string(40, 'f'));

    const std::string empty = dir.file("empty.b64");
    std::ofstream(empty, std::ios::binary).flush();
    // One capture spans both calls, so the expected text also shows that the empty file prints
    // nothing.
    testing::internal::CaptureStdout();
    presets.applyPresetFile(empty);
    presets.applyPresetFile(dir.path().string()); // a folder reads nothing
#ifdef _WIN32
    // Windows does not open a folder as a file at all.
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(), "[synthcell] preset file open failed: " + dir.path().string() + "\n");
#else
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
#endif
    EXPECT_EQ(instrument.loaded.size(), 1u);

    testing::internal::CaptureStdout();
    presets.applyPresetFile(dir.file("missing.b64"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "[synthcell] preset file open failed: " + dir.file("missing.b64") + "\n");
}
