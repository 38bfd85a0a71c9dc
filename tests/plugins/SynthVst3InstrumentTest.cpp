// Vst3Instrument in this process with the SDK's sample plug-ins: loading,
// rendering, MIDI translation and state.
#include "synthcell/vst3/Vst3Instrument.h"

#include "TestEnvironment.h"
#include "common/Base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// The 48 kHz rate and the 256-frame block put a time to the render counts below: 400 blocks are
// 102400 frames, a little over two seconds.
constexpr double kSampleRate = 48000.0;
constexpr std::uint32_t kBlock = 256;

/// Collects what the back-end writes to standard output and standard error.
class CapturedStreams {
public:
    // Only the stream buffers are swapped, so whatever writes to std::cout or std::cerr lands
    // here. A test that declares this before its instrument also collects the lines of the
    // instrument's destructor, because locals are destroyed in reverse order.
    CapturedStreams()
        : oldOut(std::cout.rdbuf(out.rdbuf()))
        , oldErr(std::cerr.rdbuf(err.rdbuf()))
    { }
    ~CapturedStreams()
    {
        // The old buffers go back before out and err are destroyed, otherwise the global streams
        // would keep pointers to dead buffers.
        std::cout.rdbuf(oldOut);
        std::cerr.rdbuf(oldErr);
    }
    std::string output() const { return out.str(); }
    std::string errors() const { return err.str(); }

private:
    // Both buffers must stay declared above the saved pointers: members are initialised in
    // declaration order, and the initialisers of oldOut and oldErr already use out and err.
    std::ostringstream out;
    std::ostringstream err;
    std::streambuf* oldOut;
    std::streambuf* oldErr;
};

class SynthVst3Instrument : public testing::Test {
protected:
    // Channel 2 is what the state tests find as "ch=2" in the log. The checks are EXPECT because
    // ASSERT cannot be used in a function that returns a value, so a failed load still hands back
    // a non-null instrument and the test runs on.
    std::unique_ptr<Vst3Instrument> load(const std::string& bundle)
    {
        auto instrument = std::make_unique<Vst3Instrument>();
        instrument->setChannel(2);
        // With no plug-in loaded, setup reports false; the same call after loadPlugin must report
        // true.
        EXPECT_FALSE(instrument->setup(kSampleRate, kBlock));
        EXPECT_TRUE(instrument->loadPlugin(bundle, kSampleRate));
        EXPECT_TRUE(instrument->setup(kSampleRate, kBlock));
        return instrument;
    }

    // Peak of `blocks` rendered blocks.
    float render(INativeInstrument& instrument, int blocks, std::uint32_t frames = kBlock)
    {
        // The buffers start at 1.0, not 0, so a process call that writes nothing gives a peak of
        // 1.0 and fails the silence checks. Only the first block sees this fill; later ones
        // overwrite the block before.
        left.assign(frames, 1.0f);
        right.assign(frames, 1.0f);
        float peak = 0.0f;
        for (int i = 0; i < blocks; ++i) {
            instrument.process(left.data(), right.data(), frames);
            for (std::uint32_t f = 0; f < frames; ++f)
                peak = std::max({ peak, std::fabs(left[f]), std::fabs(right[f]) });
        }
        return peak;
    }

    std::vector<float> left;
    std::vector<float> right;
};

// Use it at the top level of a test body: it declares the variable in the caller's scope, so it
// cannot be wrapped in a block, and GTEST_SKIP returns from the enclosing function. The name must
// be a string literal, since it is joined to the message at compile time.
#define REQUIRE_BUNDLE(variable, name)                                                                                 \
    const std::string variable = fixtures::sdkPlugin(name);                                                            \
    if (variable.empty())                                                                                              \
    GTEST_SKIP() << name " not built; run scripts/build-sdk-plugins"

} // namespace

TEST_F(SynthVst3Instrument, PicksTheFirstInstrumentClassAndRendersNotes)
{
    REQUIRE_BUNDLE(bundle, "noteexpressionsynth.vst3");
    CapturedStreams streams;
    auto synth = load(bundle);
    EXPECT_NE(
        streams.output().find("[Vst3Instrument] loaded " + bundle + " (Note Expression Synth"), std::string::npos);
    EXPECT_NE(streams.output().find(") outCh=2\n"), std::string::npos);
    // No note has been played yet, so the output must be exactly zero, not merely quiet.
    EXPECT_EQ(render(*synth, 4), 0.0f);

    synth->noteOn(0, 60, 0.8f, 0);
    EXPECT_GT(render(*synth, 8), 0.05f);
    synth->noteOff(0, 60, 0);
    // Gives the release about two seconds to die away; the peak is thrown away here and only the
    // one block after it is measured.
    render(*synth, 400);
    EXPECT_LT(render(*synth, 1), 0.0005f);
}

TEST_F(SynthVst3Instrument, ANoteOffReleasesEveryIdOfItsPitch)
{
    REQUIRE_BUNDLE(bundle, "noteexpressionsynth.vst3");
    CapturedStreams streams;
    auto synth = load(bundle);
    // Pitch 60 is struck twice without a note-off between, so two ids, 1 and 2, are held for one
    // key. The single note-off must list both, while pitch 61, never struck, is logged as
    // untracked.
    synth->noteOn(4, 60, 0.8f, 0);
    render(*synth, 1);
    synth->noteOn(4, 60, 0.5f, 0);
    render(*synth, 1);
    synth->noteOff(4, 60, 0);
    synth->noteOff(4, 61, 0);
    const std::string log = streams.errors();
    EXPECT_NE(log.find(" ON ch=4 p=60 id=1 v=0.8\n"), std::string::npos);
    EXPECT_NE(log.find(" ON ch=4 p=60 id=2 v=0.5\n"), std::string::npos);
    EXPECT_NE(log.find(" OFF ch=4 p=60 ids=[1,2]\n"), std::string::npos);
    EXPECT_NE(log.find(" OFF ch=4 p=61 untracked(0) add=0\n"), std::string::npos);
    // Both voices got their note-off: the synth falls silent.
    render(*synth, 400);
    EXPECT_LT(render(*synth, 1), 0.0005f);
}

TEST_F(SynthVst3Instrument, MappedControllersReachTheProcessor)
{
    REQUIRE_BUNDLE(bundle, "noteexpressionsynth.vst3");
    CapturedStreams streams;
    auto synth = load(bundle);
    synth->controlChange(0, 7, 0); // mapped to the synth's master volume
    synth->noteOn(0, 60, 1.0f, 0);
    EXPECT_LT(render(*synth, 8), 0.0005f);
    // The note from above is still held, so raising the controller alone must make it audible.
    // That shows the earlier silence came from the volume and not from a lost note.
    synth->controlChange(0, 7, 127);
    EXPECT_GT(render(*synth, 8), 0.05f);
    const std::string log = streams.errors();
    EXPECT_EQ(log.find("no IMidiMapping"), std::string::npos);
    EXPECT_NE(log.find("[midi] cc=7 tag=0x"), std::string::npos);
    // Logged once per controller number.
    EXPECT_EQ(log.find("[midi] cc=7 tag=0x", log.find("[midi] cc=7 tag=0x") + 1), std::string::npos);
}

TEST_F(SynthVst3Instrument, UnmappedControllersOtherThanVolumeMoveNoParameter)
{
    REQUIRE_BUNDLE(bundle, "noteexpressionsynth.vst3");
    CapturedStreams streams;
    auto synth = load(bundle);
    // What the panic sends: sustain off and all notes off, both unmapped here.
    synth->controlChange(0, 64, 0);
    synth->controlChange(0, 123, 0);
    synth->noteOn(0, 60, 1.0f, 0);
    // Both controllers were sent with value 0. Had either been passed on to a parameter such as
    // the volume, this note could come out silent.
    EXPECT_GT(render(*synth, 8), 0.05f);
    const std::string log = streams.errors();
    EXPECT_NE(log.find("[midi] cc=64 tag=0xffffffff v=0\n"), std::string::npos);
    EXPECT_NE(log.find("[midi] cc=123 tag=0xffffffff v=0\n"), std::string::npos);
    // The search by parameter title belongs to controller 7; its log line must not appear for 64
    // or 123.
    EXPECT_EQ(log.find("no IMidiMapping"), std::string::npos);
}

TEST_F(SynthVst3Instrument, UnmappedVolumeSearchesTheTitlesOnce)
{
    REQUIRE_BUNDLE(bundle, "mda-vst3.vst3");
    CapturedStreams streams;
    auto dx10 = load(bundle);
    EXPECT_NE(streams.output().find(" (mda DX10) outCh=2\n"), std::string::npos);
    // Two different values tell the calls apart in the log: the first writes the search line and
    // the v=100 line, the second must write neither.
    dx10->controlChange(0, 7, 100);
    dx10->controlChange(0, 7, 50);
    const std::string log = streams.errors();
    // DX10 maps no volume and has no parameter named like one.
    EXPECT_NE(log.find("[midi] cc=7 no IMidiMapping → volume-param tag=0xffffffff\n"), std::string::npos);
    // Searching from one past the first match finds a second one, so npos here means the line
    // occurs only once.
    EXPECT_EQ(log.find("no IMidiMapping", log.find("no IMidiMapping") + 1), std::string::npos);
    EXPECT_NE(log.find("[midi] cc=7 tag=0xffffffff v=100\n"), std::string::npos);
    EXPECT_EQ(log.find("v=50"), std::string::npos);
}

TEST_F(SynthVst3Instrument, StateRoundTripsThroughItsText)
{
    REQUIRE_BUNDLE(bundle, "noteexpressionsynth.vst3");
    CapturedStreams streams;
    auto synth = load(bundle);
    EXPECT_EQ(synth->getSerializedState(), ""); // nothing captured yet
    synth->controlChange(0, 7, 30);
    // VST3 hands parameter changes to the processor with a process call, so a block is rendered
    // before the state is captured.
    render(*synth, 1);
    synth->captureState();
    const std::string text = synth->getSerializedState();
    ASSERT_FALSE(text.empty());
    EXPECT_NE(streams.output().find("[Vst3Instrument] state captured ch=2 component="), std::string::npos);

    auto other = load(bundle);
    other->captureState();
    // A fresh instance must differ from the saved text, or the equality at the end would hold
    // without anything having been restored.
    ASSERT_NE(other->getSerializedState(), text);
    other->loadSerializedState(text);
    EXPECT_NE(streams.output().find("[Vst3Instrument] loaded serialized state ch=2 component="), std::string::npos);
    EXPECT_NE(streams.output().find("[Vst3Instrument] state restored ch=2 component="), std::string::npos);
    render(*other, 1);
    // Capturing again replaces the held text with what the plug-in itself reports, so the
    // comparison tests the plug-in's state and not just the stored string.
    other->captureState();
    EXPECT_EQ(other->getSerializedState(), text);
}

TEST_F(SynthVst3Instrument, BadStateTextChangesNothing)
{
    REQUIRE_BUNDLE(bundle, "noteexpressionsynth.vst3");
    auto synth = load(bundle);
    synth->captureState();
    const std::string held = synth->getSerializedState();
    std::string bytes;
    ASSERT_TRUE(decodeBase64(held, bytes));

    struct Case {
        std::string text;
        std::string line;
    };
    // The decoded state is a four-byte big-endian component length, the component bytes, then a
    // controller length and its bytes in the same form. These two claim far more than the eight
    // bytes present. The controller length 0xfffffffc plus 8 would wrap to 4 in 32-bit arithmetic
    // and seem to fit, so the bounds check must not overflow.
    const std::string hugeComp = std::string("\xff\xff\xff\xf0", 4) + std::string(4, '\0');
    const std::string hugeCtrl = std::string(4, '\0') + std::string("\xff\xff\xff\xfc", 4);
    // A tab and a minus sign are outside what the decoder accepts. Seven bytes decode well but
    // cannot hold the two lengths, and are reported with the same line. Cutting off the last byte
    // leaves too little for the controller part.
    const Case cases[] = {
        { held.substr(0, 8) + "\t" + held.substr(8), "[Vst3Instrument] loadSerializedState: bad base64 ch=2\n" },
        { "-" + held, "[Vst3Instrument] loadSerializedState: bad base64 ch=2\n" },
        { base64Encode(bytes.substr(0, 7)), "[Vst3Instrument] loadSerializedState: bad base64 ch=2\n" },
        { base64Encode(hugeComp), "[Vst3Instrument] loadSerializedState: bad compLen\n" },
        { base64Encode(hugeCtrl), "[Vst3Instrument] loadSerializedState: bad ctrlLen\n" },
        { base64Encode(bytes.substr(0, bytes.size() - 1)), "[Vst3Instrument] loadSerializedState: bad ctrlLen\n" },
    };
    for (const auto& c : cases) {
        CapturedStreams streams;
        synth->loadSerializedState(c.text);
        // Whole-stream equality allows exactly one error line for each case. The held text is
        // compared after every case, so one bad input cannot spoil the next unnoticed.
        EXPECT_EQ(streams.errors(), c.line);
        EXPECT_EQ(streams.output(), "");
        EXPECT_EQ(synth->getSerializedState(), held);
    }
}

TEST_F(SynthVst3Instrument, EmptyLengthsAndExtraBytesAreAccepted)
{
    REQUIRE_BUNDLE(bundle, "noteexpressionsynth.vst3");
    auto synth = load(bundle);
    {
        CapturedStreams streams;
        synth->loadSerializedState(base64Encode(std::string(8, '\0')));
        // Two zero lengths are valid and replace the held state with nothing, which reads back as
        // empty text. Exact equality also rules out a "state restored" line.
        EXPECT_EQ(streams.output(), "[Vst3Instrument] loaded serialized state ch=2 component=0 controller=0\n");
        EXPECT_EQ(streams.errors(), "");
        EXPECT_EQ(synth->getSerializedState(), "");
    }
    synth->captureState();
    std::string bytes;
    ASSERT_TRUE(decodeBase64(synth->getSerializedState(), bytes));
    const std::string expected = synth->getSerializedState();
    CapturedStreams streams;
    // Line breaks, spaces and trailing bytes do not matter.
    const std::string encoded = base64Encode(bytes + "trailing bytes");
    const std::string text = encoded.substr(0, 4) + "\r\n" + encoded.substr(4, 4) + " " + encoded.substr(8);
    synth->loadSerializedState(text);
    EXPECT_NE(streams.output().find("[Vst3Instrument] state restored ch=2"), std::string::npos);
    // The extra bytes are gone from the text read back, so it is built from the parsed parts and
    // not from the string passed in.
    EXPECT_EQ(synth->getSerializedState(), expected);
}

TEST_F(SynthVst3Instrument, WithoutAPlugInEverythingIsHarmless)
{
    Vst3Instrument empty;
    EXPECT_FALSE(empty.setup(kSampleRate, 64));
    empty.noteOn(0, 60, 1.0f, 0);
    empty.noteOff(0, 60, 0);
    empty.controlChange(0, 7, 100);
    empty.programChange(0, 3);
    empty.pitchBend(0, 8192);
    empty.captureState();
    empty.restoreState();
    empty.closeGUI();
    // The handle is non-null but names no real window; with no plug-in loaded it must be refused
    // without being used.
    EXPECT_FALSE(empty.openGUI(reinterpret_cast<NativeWindow>(1)));
    EXPECT_FALSE(empty.isGUIOpen());
    EXPECT_EQ(render(empty, 1, 64), 0.0f); // silence written over the 1.0 fill

    // The held state works without a plug-in.
    CapturedStreams streams;
    // Component length 2 with "ab", then controller length 1 with "c": 4 + 2 + 4 + 1 = 11 bytes.
    // The count is passed explicitly because the literal contains zero bytes.
    const std::string text = base64Encode(std::string("\0\0\0\2ab\0\0\0\1c", 11));
    empty.loadSerializedState(text);
    EXPECT_EQ(empty.getSerializedState(), text);
    const std::string missing = "[Vst3Instrument] Module::create failed: file not found\n";
    EXPECT_FALSE(empty.loadPlugin("/nonexistent.vst3", kSampleRate));
    EXPECT_EQ(streams.errors(), missing);
    // A path that is no UTF-8 is a plug-in that is not there, not an exception.
    EXPECT_FALSE(empty.loadPlugin("/nonexistent/\xff\xfe.vst3", kSampleRate));
    // The captured text accumulates, so the second failure must have added the very same line.
    EXPECT_EQ(streams.errors(), missing + missing);
}

TEST_F(SynthVst3Instrument, LongerRequestsThanTheBlockSizeRenderInPieces)
{
    REQUIRE_BUNDLE(bundle, "noteexpressionsynth.vst3");
    CapturedStreams streams;
    // Does not use load(), which would set blocks of 256. The 64 given before loading must carry
    // over, as setup is not called again.
    auto synth = std::make_unique<Vst3Instrument>();
    synth->setup(kSampleRate, 64);
    ASSERT_TRUE(synth->loadPlugin(bundle, kSampleRate));
    synth->noteOn(0, 72, 1.0f, 0);
    left.assign(256, 0.0f);
    right.assign(256, 0.0f);
    synth->process(left.data(), right.data(), 256);
    // The last piece sounds as well as the first.
    float lastPiece = 0.0f;
    // 256 frames at 64 a block make four pieces; the last covers frames 192 to 255. The buffers
    // began at zero, so sound here was written by process.
    for (int i = 192; i < 256; ++i)
        lastPiece = std::max(lastPiece, std::fabs(left[i]));
    EXPECT_GT(lastPiece, 0.01f);
}

TEST_F(SynthVst3Instrument, ReloadStartsAFreshInstanceWithTheHeldState)
{
    REQUIRE_BUNDLE(bundle, "noteexpressionsynth.vst3");
    CapturedStreams streams;
    auto synth = load(bundle);
    synth->controlChange(0, 7, 20);
    render(*synth, 1);
    synth->captureState();
    const std::string text = synth->getSerializedState();
    // Leaves a note held across the reload; it took id 1 in the old instance, so a counter that
    // ran on would give the next note id 2.
    synth->noteOn(0, 60, 1.0f, 0);
    ASSERT_TRUE(synth->reload());
    EXPECT_EQ(synth->getSerializedState(), text);
    // The held text survives the reload, but the test pushes it into the new instance itself
    // before capturing again.
    synth->restoreState();
    render(*synth, 1);
    synth->captureState();
    EXPECT_EQ(synth->getSerializedState(), text);
    // Note ids start afresh with the new instance.
    synth->noteOn(0, 64, 1.0f, 0);
    const std::string log = streams.errors();
    EXPECT_NE(log.find(" ON ch=0 p=64 id=1 "), std::string::npos);
    const std::string out = streams.output();
    const std::size_t first = out.find("[Vst3Instrument] loaded ");
    EXPECT_NE(out.find("[Vst3Instrument] loaded ", first + 1), std::string::npos);
}

TEST_F(SynthVst3Instrument, HostCheckerLoadsAndRenders)
{
    REQUIRE_BUNDLE(bundle, "hostchecker.vst3");
    CapturedStreams streams;
    auto checker = load(bundle);
    EXPECT_NE(streams.output().find(" (VST3 Host Checker) outCh=2\n"), std::string::npos);
    checker->noteOn(0, 60, 0.5f, 0);
    EXPECT_EQ(render(*checker, 16), 0.0f); // it passes its silent input through
    checker->noteOff(0, 60, 0);
    checker->captureState();
    const std::string text = checker->getSerializedState();
    EXPECT_FALSE(text.empty());
    checker->loadSerializedState(text);
    EXPECT_EQ(streams.errors().find("failed"), std::string::npos);
}
