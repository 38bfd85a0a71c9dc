// The exchange block's rules as the real synthcell follows them with a real
// instrument (the SDK's Note Expression Synth, silent until it gets a note).
#include "PortableEnv.h"
#include "SynthTestFixture.h"

#include "engine/src/synth/MidiRecord.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

using namespace synthtest;

namespace {

class SynthExchange : public testing::Test {
protected:
    void SetUp() override
    {
        if (synthBundle().empty())
            GTEST_SKIP() << "noteexpressionsynth.vst3 not built; run scripts/build-sdk-plugins";
        // No display, so no editor: with an editor on screen every pass renders,
        // and these cases are about the block's rules without one.
        fixtures::unsetEnv("DISPLAY");
        run = std::make_unique<SynthRun>(synthBundle());
        ASSERT_TRUE(run->start()) << run->client.errorText() << "\n" << run->err();
#ifdef _WIN32
        // A Windows desktop is always there, so the editor opened at the start:
        // closed before the first block is taken, as if there were no display.
        const std::uint32_t close[] = { Block::kCloseGui };
        ASSERT_TRUE(run->client.sendCommands(close));
#endif
    }

    // Hands the first block back; the instrument is silent then, so synthcell
    // stops rendering until MIDI arrives.
    void takeFirstBlock() { ASSERT_TRUE(run->drainBlock()); }

    std::unique_ptr<SynthRun> run;
};

} // namespace

TEST_F(SynthExchange, FirstBlockGoesToBufferOneAndWaitsUntilTaken)
{
    Block& block = run->block();
    EXPECT_EQ(Block::loadAcquire(block.renderedBlocks), 1u);
    EXPECT_EQ(Block::loadAcquire(block.latestBuffer), 1u);
    // Not taken: synthcell waits, however long the heartbeat goes on.
    ASSERT_TRUE(run->waitHeartbeats(3));
    EXPECT_EQ(Block::loadAcquire(block.renderedBlocks), 1u);

    ASSERT_TRUE(run->client.readBlock(run->left.data(), run->right.data()));
    const tidewell::MidiEvent held[] = { noteOn(60) };
    ASSERT_TRUE(run->client.sendMidi(held));
    run->client.releaseBlock();
    EXPECT_EQ(Block::loadAcquire(block.bufferTaken[1]), 1u);

    ASSERT_TRUE(waitUntil([&] { return Block::loadAcquire(block.renderedBlocks) == 2; }));
    EXPECT_EQ(Block::loadAcquire(block.latestBuffer), 0u);
    ASSERT_TRUE(run->waitHeartbeats(3));
    EXPECT_EQ(Block::loadAcquire(block.renderedBlocks), 2u); // buffer 0 is not taken yet
}

// However the notes end, the note dies away, and from the first block below
// the silence threshold on synthcell renders nothing: the engine takes
// whatever comes, and nothing comes while the heartbeat counts on.
TEST_F(SynthExchange, NotesSoundThenStopAndSilenceStopsRenderingHoweverTheyEnd)
{
    takeFirstBlock();
    Block& block = run->block();
    // Silent with no notes: the heartbeat counts, renderedBlocks stands still.
    ASSERT_TRUE(run->waitHeartbeats(3));
    EXPECT_EQ(Block::loadAcquire(block.renderedBlocks), 1u);

    enum class End { noteOff, allNotesOff, preset };
    struct Case {
        const char* what;
        std::vector<tidewell::MidiEvent> notes;
        End end;
    };
    const Case cases[] = {
        { "a note-off", { noteOn(60, 110) }, End::noteOff },
        { "one note-off for two note-ons of its pitch", { noteOn(60, 110), noteOn(60, 110) }, End::noteOff },
        { "ALL_NOTES_OFF", { noteOn(60, 110), noteOn(64, 110) }, End::allNotesOff },
        { "the panic after a preset", { noteOn(60, 110), noteOn(64, 110) }, End::preset },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(run->client.sendMidi(c.notes));
        float loudest = 0.0f;
        for (int i = 0; i < 20; ++i) {
            auto peak = run->takeBlock();
            ASSERT_TRUE(peak.has_value()) << run->client.errorText();
            loudest = std::max(loudest, *peak);
        }
        EXPECT_GT(loudest, 0.01f);

        const std::uint32_t allNotesOff[] = { Block::kAllNotesOff };
        const tidewell::MidiEvent off[] = { noteOff(60) };
        std::optional<std::string> state;
        switch (c.end) {
        case End::noteOff:
            ASSERT_TRUE(run->client.sendMidi(off));
            break;
        case End::allNotesOff:
            ASSERT_TRUE(run->client.sendCommands(allNotesOff));
            break;
        case End::preset:
            state = run->client.publishedState();
            ASSERT_TRUE(state.has_value());
            ASSERT_TRUE(run->client.sendPreset(*state));
            break;
        }
        std::optional<float> peak;
        int blocks = 0;
        do {
            peak = run->takeBlock();
            ASSERT_TRUE(peak.has_value()) << run->client.errorText();
            ASSERT_LT(++blocks, 4000) << "the note never fell silent";
        } while (*peak >= Block::kSilencePeak);
        const std::uint32_t rendered = Block::loadAcquire(block.renderedBlocks);
        int more = 0;
        const std::uint32_t beats = run->client.heartbeat();
        ASSERT_TRUE(waitUntil([&] {
            more += run->drainBlock() ? 1 : 0;
            return run->client.heartbeat() - beats >= 3;
        }));
        EXPECT_EQ(more, 0);
        EXPECT_EQ(Block::loadAcquire(block.renderedBlocks), rendered);
    }
}

TEST_F(SynthExchange, OneNoteOffReleasesEveryNoteIdOfItsPitch)
{
    takeFirstBlock();
    for (const auto& event : { noteOn(60), noteOn(60), noteOff(60), noteOff(60) }) {
        const tidewell::MidiEvent batch[] = { event };
        ASSERT_TRUE(run->client.sendMidi(batch));
        ASSERT_TRUE(run->takeBlock().has_value()) << run->client.errorText();
    }
    ASSERT_TRUE(run->waitForErr(" OFF ch=0 p=60 untracked(0) add="));
    const std::string log = run->err();
    EXPECT_NE(log.find(" ON ch=0 p=60 id=1 v="), std::string::npos);
    EXPECT_NE(log.find(" ON ch=0 p=60 id=2 v="), std::string::npos);
    EXPECT_NE(log.find(" OFF ch=0 p=60 ids=[1,2]\n"), std::string::npos);
}

// An engine that writes bufferTaken ahead of the blocks synthcell rendered
// (or far behind them) has not taken the block: synthcell waits as for a block
// not yet taken, with a note held, instead of rendering without a pause. The
// first such count is logged, the rest only counted, and once the engine's
// counts are sane again the blocks come as before.
TEST_F(SynthExchange, ACountThatCannotBeIsWaitedOutLikeABlockNotYetTaken)
{
    takeFirstBlock();
    Block& block = run->block();
    const tidewell::MidiEvent held[] = { noteOn(60) };
    ASSERT_TRUE(run->client.sendMidi(held));
    ASSERT_TRUE(run->takeBlock().has_value()) << run->client.errorText();

    struct Case {
        const char* what;
        std::uint32_t ahead; // added to the engine's true counts
    };
    const Case cases[] = {
        { "just below half the range ahead", 0x7FFFFFFFu },
        { "a million ahead", 1'000'000u },
        { "two behind", 0u - 3u },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The block synthcell waits for is announced and not handed back.
        ASSERT_TRUE(waitUntil([&] { return run->client.readBlock(run->left.data(), run->right.data()); }));
        const std::uint32_t buffer = Block::loadAcquire(block.latestBuffer) & 1;
        const std::uint32_t trueTaken[2]
            = { Block::loadAcquire(block.bufferTaken[0]), Block::loadAcquire(block.bufferTaken[1]) };
        const std::uint32_t rendered = Block::loadAcquire(block.renderedBlocks);
        for (std::uint32_t b : { 0u, 1u })
            Block::storeRelease(block.bufferTaken[b], trueTaken[b] + (b == buffer ? 1u : 0u) + c.ahead);
        ASSERT_TRUE(run->waitHeartbeats(3));
        EXPECT_EQ(Block::loadAcquire(block.renderedBlocks), rendered);

        // Sane counts again: the other buffer's as it was, this one handed back.
        Block::storeRelease(block.bufferTaken[1 - buffer], trueTaken[1 - buffer]);
        Block::storeRelease(block.bufferTaken[buffer], trueTaken[buffer]);
        run->client.releaseBlock();
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(run->takeBlock().has_value()) << run->client.errorText();
    }
    EXPECT_EQ(run->client.stop(10000), 0);
    const std::string out = run->out();
    const std::string refusal = "[synthcell] bufferTaken[";
    const std::size_t first = out.find(refusal);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(refusal, first + 1), std::string::npos) << "logged more than once:\n" << out;
    EXPECT_NE(out.find(" cannot be with "), std::string::npos) << out;
    EXPECT_NE(out.find("[synthcell] bufferTaken out of range on "), std::string::npos) << out;
}

TEST_F(SynthExchange, MidiEventCountAbove64HandlesTheFirst64Records)
{
    Block& block = run->block();
    ASSERT_TRUE(run->client.readBlock(run->left.data(), run->right.data()));
    for (std::uint8_t i = 0; i < Block::kMidiSlots; ++i)
        block.midiEvents[i] = tidewell::toRecord(noteOn(i, 64));
    Block::storeRelease(block.midiEventCount, 70);
    run->client.releaseBlock();
    ASSERT_TRUE(waitUntil([&] { return Block::loadAcquire(block.midiEventCount) == 0; }));
    ASSERT_TRUE(run->waitForErr(" ON ch=0 p=63 id=64 "));
    const std::string log = run->err();
    std::regex onLine(R"(\] pid=\d+ ON ch=0 p=(\d+) id=(\d+) )");
    int count = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), onLine); it != std::sregex_iterator(); ++it, ++count)
        EXPECT_EQ(std::stoi((*it)[1]) + 1, std::stoi((*it)[2]));
    EXPECT_EQ(count, 64);
}

TEST_F(SynthExchange, CommandCountAbove8HandlesTheFirst8Records)
{
    Block& block = run->block();
    ASSERT_TRUE(run->client.readBlock(run->left.data(), run->right.data()));
    for (auto& command : block.commandSlots)
        command.code = Block::kAllNotesOff;
    Block::storeRelease(block.commandCount, 9);
    run->client.releaseBlock();
    ASSERT_TRUE(waitUntil([&] { return Block::loadAcquire(block.commandCount) == 0; }));
    ASSERT_TRUE(run->waitForOut("[synthcell] ALL_NOTES_OFF ch=0\n"));
    const std::string out = run->out();
    std::size_t lines = 0;
    for (std::size_t at = out.find("ALL_NOTES_OFF ch=0\n"); at != std::string::npos;
         at = out.find("ALL_NOTES_OFF ch=0\n", at + 1))
        ++lines;
    EXPECT_EQ(lines, 8u);
    // Each command runs the panic first.
    const std::size_t panic = out.find("[synthcell] panic after preset ch=0\n");
    const std::size_t command = out.find("[synthcell] ALL_NOTES_OFF ch=0\n");
    ASSERT_NE(panic, std::string::npos);
    EXPECT_LT(panic, command);
}

TEST_F(SynthExchange, RecordsThatAreNoMidiEndSilenceWithoutReachingTheInstrument)
{
    takeFirstBlock();
    Block& block = run->block();
    const std::string before = run->err();
    const tidewell::MidiEvent noise[]
        = { record(10, 60, 100), record(0x90, 61, 100), noteOn(200, 100), noteOn(62, 128) };
    ASSERT_TRUE(run->client.sendMidi(noise));
    ASSERT_TRUE(run->takeBlock().has_value()) << run->client.errorText();
    EXPECT_EQ(Block::loadAcquire(block.renderedBlocks), 2u);
    EXPECT_EQ(run->err(), before);
}

#ifndef _WIN32
// Without a display (X11 only: a Windows desktop is always there).
TEST_F(SynthExchange, OpenGuiWithoutAnEditorShowsNothingAndTheHostKeepsRunning)
{
    takeFirstBlock();
    const std::uint32_t codes[] = { Block::kOpenGui, Block::kCloseGui, Block::kOpenGui };
    ASSERT_TRUE(run->client.sendCommands(codes));
    ASSERT_TRUE(waitUntil([&] { return Block::loadAcquire(run->block().commandCount) == 0; }));
    const tidewell::MidiEvent on[] = { noteOn(64) };
    ASSERT_TRUE(run->client.sendMidi(on));
    ASSERT_TRUE(run->takeBlock().has_value()) << run->client.errorText();
    EXPECT_EQ(run->out().find("OPEN_GUI"), std::string::npos);
    EXPECT_NE(run->out().find("[synthcell] openGUI=0\n"), std::string::npos);
}
#endif
