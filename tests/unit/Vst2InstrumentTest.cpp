// Vst2Instrument against the VST2 test plug-ins: loading, the start and stop
// sequences, the host callback, MIDI bytes, chunks and the render buffers.

#include "StreamCapture.h"
#include "Vst2TestPlugin.h"

#include "common/Base64.h"
#include "synthcell/vst2/SharedTimeInfo.h"
#include "synthcell/vst2/Vst2HostCallback.h"
#include "synthcell/vst2/Vst2Instrument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using fixtures::StreamCapture;
using fixtures::Vst2TestPlugin;
using testing::HasSubstr;

namespace {

// Both values differ from the defaults of 44100 and 512 that an instrument reports before setup,
// so a test can tell a value that was passed on from one that was not.
constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 256;

// Cuts before the last slash; a path without one comes back whole, because rfind then gives npos.
std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Builds the line that the test plug-in is expected to write for one dispatcher call, so the text
// must match its trace format exactly. %g prints 48000.0 as 48000.
std::string dispatchLine(int opcode, int index = 0, long long value = 0, double opt = 0.0)
{
    char line[128];
    std::snprintf(line, sizeof line, "dispatch op=%d idx=%d value=%lld opt=%g", opcode, index, value, opt);
    return line;
}

// A loaded and started instrument with its plug-in's trace.
struct Loaded {
    // The channel is set before loading because the loaded line already prints it. With start
    // false the setup call is left to the test, which can then watch it alone.
    explicit Loaded(const std::string& name, bool start = true)
        : plugin(name)
    {
        instrument->setChannel(3);
        loaded = instrument->loadPlugin(plugin.path(), kRate);
        if (loaded && start)
            instrument->setup(kRate, kBlock);
    }

    // Declared before the instrument, so it outlives it: the stop sequence runs when the
    // instrument is destroyed and is read from this object afterwards.
    Vst2TestPlugin plugin;
    std::unique_ptr<Vst2Instrument> instrument = std::make_unique<Vst2Instrument>();
    bool loaded = false;
};

float peak(const std::vector<float>& samples)
{
    float largest = 0.0f;
    for (float s : samples)
        largest = std::max(largest, std::fabs(s));
    return largest;
}

} // namespace

TEST(Vst2Load, LoadsThroughEitherEntryPointAndRefusesBrokenPlugins)
{
    struct Case {
        const char* plugin;
        bool loads;
        const char* errLine; // with the plug-in path after it
    };
    const Case cases[] = {
        { "vst2-recorder", true, "" },
        { "vst2-main-only", true, "" },
        { "vst2-no-replacing", false, "[Vst2Instrument] plugin lacks CanReplacing: " },
        { "vst2-bad-magic", false, "[Vst2Instrument] bad AEffect magic 0x12345678 (want 0x56737450) in: " },
        { "vst2-null-effect", false, "[Vst2Instrument] VSTPluginMain returned NULL: " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        Vst2TestPlugin plugin(c.plugin);
        ASSERT_TRUE(plugin.available());
        StreamCapture capture;
        Vst2Instrument instrument;
        EXPECT_EQ(instrument.loadPlugin(plugin.path(), kRate), c.loads);
        // The call is announced for every row, even those refused, because each refusal here is
        // decided on what the entry point returned.
        EXPECT_THAT(capture.err(), HasSubstr("[Vst2Instrument] calling VSTPluginMain...\n"));
        EXPECT_THAT(capture.err(), HasSubstr("[Vst2Instrument] VSTPluginMain returned fx="));
        if (c.loads) {
            EXPECT_THAT(capture.out(), HasSubstr("[Vst2Instrument] loaded ch=0 "));
            // A successful load is reported on stdout and a refusal on stderr, and neither line
            // may turn up in the other stream.
            EXPECT_EQ(capture.err().find("loaded ch="), std::string::npos);
            continue;
        }
        EXPECT_THAT(capture.err(), HasSubstr(std::string(c.errLine) + plugin.path() + "\n"));
        EXPECT_EQ(capture.out(), "");
        EXPECT_FALSE(instrument.setup(kRate, kBlock));
        // A refused effect that exists is closed again.
        std::vector<std::string> calls = plugin.trace("dispatch");
        // Opcode 1 is the close call. It is the only dispatch a refused effect gets, so its texts
        // are not asked for; a null effect leaves nothing to call.
        if (std::string(c.plugin) != "vst2-null-effect")
            EXPECT_EQ(calls, std::vector<std::string> { dispatchLine(1) });
        else
            EXPECT_TRUE(calls.empty());
    }
}

TEST(Vst2Load, ReportsLibrariesThatDoNotLoadOrHaveNoEntryPoint)
{
    StreamCapture capture;
    Vst2Instrument missing;
    // The message names LoadLibraryA on every platform, so this text needs no platform branch.
    EXPECT_FALSE(missing.loadPlugin("/nonexistent/plugin.so", kRate));
    EXPECT_THAT(
        capture.err(), HasSubstr("[Vst2Instrument] LoadLibraryA failed: /nonexistent/plugin.so (file not found)\n"));

    // A system library that loads everywhere and exports neither entry point.
#ifdef _WIN32
    const std::string library = "kernel32.dll";
#else
    const std::string library = "libm.so.6";
#endif
    Vst2Instrument noEntry;
    EXPECT_FALSE(noEntry.loadPlugin(library, kRate));
    EXPECT_THAT(capture.err(), HasSubstr("[Vst2Instrument] no VSTPluginMain/main export: " + library + "\n"));
    EXPECT_EQ(capture.out(), "");
}

TEST(Vst2Load, LogsTheLoadedLineWithTheTextsAndNumbers)
{
    StreamCapture capture;
    Loaded fx("vst2-recorder", false);
    ASSERT_TRUE(fx.loaded);
    EXPECT_EQ(capture.out(),
        "[Vst2Instrument] loaded ch=3 Tidewell Tests / Trace Synth / Vst2TestInstrument v1234 id=0x54707431 "
        "flags=0x31 ins=0 outs=2 progs=1 params=0 ["
            + fx.plugin.path() + "]\n");
    // Loading asks for the three texts of the line above and does no more through the dispatcher.
    // Opening the plug-in waits for setup.
    EXPECT_EQ(fx.plugin.trace("dispatch"),
        (std::vector<std::string> { dispatchLine(47), dispatchLine(48), dispatchLine(45) }));
}

TEST(Vst2Lifecycle, StartsAndStopsInOrder)
{
    Loaded fx("vst2-recorder", false);
    ASSERT_TRUE(fx.loaded);
    fx.plugin.clearTrace();
    EXPECT_TRUE(fx.instrument->setup(kRate, kBlock));
    // The rate and block size go in before the open call, opcode 0, and switching on, opcode 12
    // with value 1, comes last.
    EXPECT_EQ(fx.plugin.trace("dispatch"),
        (std::vector<std::string> { dispatchLine(10, 0, 0, kRate), dispatchLine(11, 0, kBlock), dispatchLine(0),
            dispatchLine(2), dispatchLine(12, 0, 1) }));

    fx.plugin.clearTrace();
    // Destroying the instrument runs the stop sequence: opcode 12 with value 0 switches off before
    // the close call, opcode 1, ends it.
    fx.instrument.reset();
    EXPECT_EQ(fx.plugin.trace("dispatch"),
        (std::vector<std::string> { dispatchLine(12, 0, 0), dispatchLine(72), dispatchLine(1) }));
}

TEST(Vst2Lifecycle, FaultInTheStartSequenceEndsItAndThePluginStaysInUse)
{
    Loaded fx("vst2-fault-open", false);
    ASSERT_TRUE(fx.loaded);
    fx.plugin.clearTrace();
    {
        StreamCapture capture;
        EXPECT_FALSE(fx.instrument->setup(kRate, kBlock));
        EXPECT_EQ(capture.err(), "[Vst2Instrument] init dispatcher EXCEPTION ch=3\n");
    }
    // The faulting open call is traced, and the two steps that would follow it, opcodes 2 and 12,
    // are not sent.
    EXPECT_EQ(fx.plugin.trace("dispatch"),
        (std::vector<std::string> { dispatchLine(10, 0, 0, kRate), dispatchLine(11, 0, kBlock), dispatchLine(0) }));
    // Nothing is marked broken: the next calls reach the plug-in.
    fx.plugin.clearTrace();
    StreamCapture quiet;
    fx.instrument->controlChange(0, 7, 100);
    fx.instrument.reset();
    // The stop sequence is sent in full, even though the plug-in was never switched on.
    EXPECT_EQ(fx.plugin.trace("dispatch"),
        (std::vector<std::string> { dispatchLine(25), dispatchLine(12, 0, 0), dispatchLine(72), dispatchLine(1) }));
}

TEST(Vst2Lifecycle, SetupBeforeLoadingKeepsTheDefaults)
{
    Vst2Instrument instrument;
    // A refused setup must not store its arguments, or the getters below would report 48000 and
    // 256.
    EXPECT_FALSE(instrument.setup(kRate, kBlock));
    EXPECT_EQ(instrument.currentSampleRate(), 44100.0);
    EXPECT_EQ(instrument.currentBlockSize(), 512u);
    EXPECT_EQ(instrument.getSerializedState(), "");
    EXPECT_FALSE(instrument.isGUIOpen());
}

TEST(Vst2HostCallback, AnswersTheLoadingInstrumentDuringTheEntryPoint)
{
    Vst2TestPlugin plugin("vst2-host-in-entry");
    StreamCapture capture;
    Vst2Instrument instrument;
    ASSERT_TRUE(instrument.loadPlugin(plugin.path(), kRate));
    const std::string directory = folderOf(plugin.path());
    // Asked once with a null effect and once with the effect not yet known.
    for (const char* who : { "null", "self" }) {
        // While the entry point runs, the host has no effect pointer yet, so the callback must
        // find the instrument that is loading. It answers with the rate given to loadPlugin and
        // with a block size of 512, because setup has not run.
        std::vector<std::string> expected = {
            std::string("entry host fx=") + who + " op=1 answer=2400",
            std::string("entry host fx=") + who + " op=16 answer=48000",
            std::string("entry host fx=") + who + " op=17 answer=512",
            std::string("entry host fx=") + who + " op=2 answer=1413764940", // "TDWL": no effect yet
            std::string("entry host fx=") + who + " directory=" + directory,
        };
        std::vector<std::string> lines = plugin.trace(std::string("entry host fx=") + who);
        EXPECT_EQ(lines, expected);
    }
    EXPECT_THAT(capture.err(), HasSubstr("[Vst2Instrument] audioMaster op=16 idx=7 during VSTPluginMain\n"));
    EXPECT_THAT(capture.err(), HasSubstr("[Vst2Instrument] audioMaster op=41 idx=0 during VSTPluginMain\n"));

    // Outside an entry point nothing is logged and no instrument is found.
    StreamCapture after;
    // The loaded instrument still exists, yet a null effect no longer leads to it: the link holds
    // only while the entry point runs. The answers fall back to 44100, 512 and no directory.
    EXPECT_EQ(audioMasterCallback(nullptr, vst2::audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 44100);
    EXPECT_EQ(audioMasterCallback(nullptr, vst2::audioMasterGetBlockSize, 0, 0, nullptr, 0.0f), 512);
    EXPECT_EQ(audioMasterCallback(nullptr, vst2::audioMasterGetDirectory, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(after.err(), "");
}

TEST(Vst2HostCallback, AnswersByOpcode)
{
    struct Case {
        std::int32_t opcode;
        const char* text; // ptr
        vst2::VstIntPtr answer;
    };
    // Opcodes the callback has no answer for give 0, and so does -1. The canDo texts are compared
    // exactly, so a change of case or a trailing space gives 0, as does a null text.
    const Case cases[] = {
        { vst2::audioMasterAutomate, nullptr, 1 },
        { vst2::audioMasterVersion, nullptr, 2400 },
        { vst2::audioMasterCurrentId, nullptr, 0x5444574C },
        { vst2::audioMasterIdle, nullptr, 1 },
        { vst2::audioMasterWantMidi, nullptr, 1 },
        { vst2::audioMasterProcessEvents, nullptr, 0 },
        { vst2::audioMasterSizeWindow, nullptr, 1 },
        { vst2::audioMasterGetCurrentProcessLevel, nullptr, 1 },
        { vst2::audioMasterUpdateDisplay, nullptr, 1 },
        { vst2::audioMasterBeginEdit, nullptr, 1 },
        { vst2::audioMasterEndEdit, nullptr, 1 },
        { 4, nullptr, 0 },
        { 45, nullptr, 0 },
        { 1000, nullptr, 0 },
        { -1, nullptr, 0 },
        { vst2::audioMasterCanDo, "sizeWindow", 1 },
        { vst2::audioMasterCanDo, "SIZEWINDOW", 0 },
        { vst2::audioMasterCanDo, "receiveVstEvents", 1 },
        { vst2::audioMasterCanDo, "receiveVstMidiEvent", 1 },
        { vst2::audioMasterCanDo, "sendVstEvents", 1 },
        { vst2::audioMasterCanDo, "sendVstMidiEvent", 1 },
        { vst2::audioMasterCanDo, "sendVstTimeInfo", 1 },
        { vst2::audioMasterCanDo, "supplyIdle", 1 },
        { vst2::audioMasterCanDo, "offline", 0 },
        { vst2::audioMasterCanDo, "sizeWindow ", 0 },
        { vst2::audioMasterCanDo, nullptr, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.opcode) + " " + (c.text != nullptr ? c.text : "(null)"));
        // The callback takes a plain pointer, but these texts are literals, so it may read them
        // and must not write to them.
        EXPECT_EQ(audioMasterCallback(nullptr, c.opcode, 0, 0, const_cast<char*>(c.text), 0.0f), c.answer);
    }
}

// The process level tells the plug-in whether it renders in real time or
// offline (synthcell "--offline"): kVstProcessLevelUser 1, Offline 4.
TEST(Vst2HostCallback, AnOfflineInstrumentAnswersTheOfflineProcessLevel)
{
    for (bool offline : { false, true }) {
        SCOPED_TRACE(offline ? "offline" : "real time");
        Loaded fx("vst2-recorder");
        ASSERT_TRUE(fx.loaded);
        // Set after setup has run, so the level has to be looked up when it is requested. The
        // effect pointer is what leads to this instrument; with a null effect the answer is 1, as
        // in the table above.
        fx.instrument->setOffline(offline);
        EXPECT_EQ(
            audioMasterCallback(fx.instrument->effect(), vst2::audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f),
            offline ? 4 : 1);
    }
}

TEST(Vst2HostCallback, TimeAdvancesOneBlockPerRequestForTheInstrumentsRate)
{
    Loaded fx("vst2-recorder");
    ASSERT_TRUE(fx.loaded);
    std::vector<float> left(kBlock), right(kBlock);
    fx.instrument->process(left.data(), right.data(), kBlock);
    std::vector<std::string> times = fx.plugin.trace("time");
    // The test plug-in asks for the time twice in one process call, which gives two positions to
    // compare. The position is shared by the whole program and other tests move it, so no fixed
    // start can be expected.
    ASSERT_EQ(times.size(), 2u);
    double first = 0.0, second = 0.0;
    ASSERT_EQ(std::sscanf(times[0].c_str(), "time pos=%lf", &first), 1);
    ASSERT_EQ(std::sscanf(times[1].c_str(), "time pos=%lf", &second), 1);
    EXPECT_EQ(second - first, static_cast<double>(kBlock));
    char expected[256];
    // At 120 BPM and 48 kHz a quarter note is 24000 frames, so position 12000 would give 0.5
    // quarters and 250000000 ns.
    std::snprintf(expected, sizeof expected, "time pos=%.1f rate=48000.0 tempo=120.0 ppq=%.6f ns=%.1f flags=9", second,
        second * 120.0 / 60.0 / kRate, second / kRate * 1e9);
    EXPECT_EQ(times[1], expected);

    // Without an instrument the position moves by 512 and the rate is 44100.
    auto* record = reinterpret_cast<vst2::VstTimeInfo*>(
        audioMasterCallback(nullptr, vst2::audioMasterGetTime, 0, 0, nullptr, 0.0f));
    // The record holds the position from before its own request moves it on. With second at 256 it
    // says 512, and the shared position is then 512 + 512 = 1024.
    EXPECT_EQ(record->samplePos, second + kBlock);
    EXPECT_EQ(record->sampleRate, 44100.0);
    EXPECT_EQ(record->barStartPos, 0.0);
    EXPECT_EQ(record->timeSigNumerator, 0);
    EXPECT_EQ(sharedTimeInfo().position(), second + kBlock + 512.0);
}

TEST(Vst2HostCallback, TimeRequestsFromManyThreadsLoseNoBlock)
{
    constexpr int kThreads = 8;
    constexpr int kRequests = 20000;
    const double start = sharedTimeInfo().position();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kRequests; ++i)
                audioMasterCallback(nullptr, vst2::audioMasterGetTime, 0, 0, nullptr, 0.0f);
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 8 threads with 20000 requests each move the position by 160000 * 512 = 81920000. Whole
    // numbers of this size are exact in a double, so one lost update would show.
    EXPECT_EQ(sharedTimeInfo().position() - start, 512.0 * kThreads * kRequests);
}

TEST(Vst2Midi, SendsOneMidiEventPerCallWithTheBytesOfTheMessage)
{
    Loaded fx("vst2-recorder");
    ASSERT_TRUE(fx.loaded);
    Vst2Instrument& synth = *fx.instrument;
    struct Case {
        std::function<void()> call;
        const char* bytes; // status, data 1, data 2, 0
        int delta;
    };
    // Out-of-range values are masked, not clamped: channel 17 becomes 1, note 200 becomes 72 (48
    // hex) and value 300 becomes 44 (2c hex). Velocity is scaled by 127 and cut down, so 0.5 gives
    // 63 (3f hex). Pitch bend is split into two 7-bit halves, the low one first: 8192 gives 00 40.
    const Case cases[] = {
        { [&] { synth.noteOn(0, 60, 1.0f, 5); }, "90 3c 7f 00", 5 },
        { [&] { synth.noteOn(1, 60, 0.5f, 0); }, "91 3c 3f 00", 0 },
        { [&] { synth.noteOn(17, 200, 100.0f / 127.0f, 0); }, "91 48 64 00", 0 },
        { [&] { synth.noteOff(2, 61, 7); }, "82 3d 00 00", 7 },
        { [&] { synth.controlChange(0, 64, 127); }, "b0 40 7f 00", 0 },
        { [&] { synth.controlChange(15, 200, 300); }, "bf 48 2c 00", 0 },
        { [&] { synth.programChange(3, 5); }, "c3 05 00 00", 0 },
        { [&] { synth.pitchBend(0, 8192); }, "e0 00 40 00", 0 },
        { [&] { synth.pitchBend(4, 16383); }, "e4 7f 7f 00", 0 },
        { [&] { synth.pitchBend(0, 0); }, "e0 00 00 00", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        fx.plugin.clearTrace();
        c.call();
        char expected[256];
        std::snprintf(expected, sizeof expected,
            "midi %s type=1 size=32 delta=%d flags=0 len=0 off=0 detune=0 rest=0,0,0", c.bytes, c.delta);
        EXPECT_EQ(fx.plugin.trace("midi"), std::vector<std::string> { expected });
        EXPECT_EQ(fx.plugin.trace("events"), std::vector<std::string> { "events count=1 reserved=0 second=null" });
        // Each call goes out at once as an event list of its own through opcode 25; nothing is
        // saved up for the next process call.
        EXPECT_EQ(fx.plugin.trace("dispatch"), std::vector<std::string> { dispatchLine(25) });
    }
}

TEST(Vst2Midi, LogsNoteOnsOnly)
{
    Loaded fx("vst2-recorder");
    ASSERT_TRUE(fx.loaded);
    StreamCapture capture;
    fx.instrument->noteOn(2, 64, 0.5f, 0);
    fx.instrument->noteOff(2, 64, 0);
    fx.instrument->controlChange(0, 1, 2);
    EXPECT_EQ(capture.err(), "[Vst2Instrument] noteOn ch=2 p=64 v=63\n");
    EXPECT_EQ(capture.out(), "");
}

TEST(Vst2Midi, DoesNothingWithoutAPlugin)
{
    StreamCapture capture;
    Vst2Instrument instrument;
    instrument.noteOn(0, 60, 1.0f, 0);
    instrument.noteOff(0, 60, 0);
    instrument.controlChange(0, 7, 100);
    instrument.programChange(0, 1);
    instrument.pitchBend(0, 8192);
    instrument.captureState();
    instrument.restoreState();
    instrument.guiIdle();
    instrument.closeGUI();
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(capture.out(), "");
}

TEST(Vst2State, BankChunkMakesTheRoundTripByteForByte)
{
    Loaded fx("vst2-recorder");
    ASSERT_TRUE(fx.loaded);
    Vst2Instrument& synth = *fx.instrument;
    // The text is that of the last captureState, so a caller has to capture first to see the
    // plug-in's present state.
    EXPECT_EQ(synth.getSerializedState(), ""); // nothing captured yet

    fx.plugin.clearTrace();
    synth.captureState();
    EXPECT_EQ(fx.plugin.trace("dispatch"), std::vector<std::string> { dispatchLine(23, 0, 1) });
    // The length is given because the bytes contain zeros, and a string built from the literal
    // alone would end at the first one.
    const std::string initial("\x00\xff\x10TDW\x80\x00\x7f", 9);
    EXPECT_EQ(synth.getSerializedState(), base64Encode(initial));

    const std::string bytes("\x00\x00\x01\xfe\xff state \x00\n\r=", 16);
    fx.plugin.clearTrace();
    StreamCapture capture;
    synth.loadSerializedState(base64Encode(bytes));
    // The value is the number of decoded bytes, 16, not of the 24 base64 characters. The zero byte
    // that follows the chunk is not counted in it.
    EXPECT_EQ(fx.plugin.trace("dispatch"), std::vector<std::string> { dispatchLine(24, 0, 16) });
    EXPECT_EQ(
        fx.plugin.trace("chunk"), std::vector<std::string> { "chunk set 000001feff20737461746520000a0d3d then 00" });
    EXPECT_EQ(capture.out(), "[Vst2Instrument] preset restored ch=3 (16B)\n");

    synth.captureState();
    EXPECT_EQ(synth.getSerializedState(), base64Encode(bytes));
    std::string decoded;
    ASSERT_TRUE(decodeBase64(synth.getSerializedState(), decoded));
    EXPECT_EQ(decoded, bytes);
}

TEST(Vst2State, BadBase64LeavesChunkAndPluginAlone)
{
    Loaded fx("vst2-recorder");
    ASSERT_TRUE(fx.loaded);
    fx.instrument->captureState();
    const std::string before = fx.instrument->getSerializedState();
    fx.plugin.clearTrace();
    StreamCapture capture;
    // The tab makes the whole text invalid although both parts around it are good base64, and
    // nothing of it may reach the plug-in. The empty text is passed over without a message.
    fx.instrument->loadSerializedState("QUJD\tRA==");
    fx.instrument->loadSerializedState("");
    EXPECT_EQ(capture.err(), "[Vst2Instrument] loadSerializedState: bad base64 ch=3\n");
    EXPECT_EQ(capture.out(), "");
    EXPECT_TRUE(fx.plugin.trace("dispatch").empty());
    EXPECT_EQ(fx.instrument->getSerializedState(), before);
}

TEST(Vst2State, PluginWithoutChunksPublishesTheLastTextItWasGiven)
{
    Loaded fx("vst2-one-output");
    ASSERT_TRUE(fx.loaded);
    fx.instrument->captureState();
    EXPECT_EQ(fx.instrument->getSerializedState(), "");
    EXPECT_TRUE(fx.plugin.trace("dispatch op=23").empty());

    // Lenient text in, canonical text out; the chunk still goes to the plug-in.
    fx.instrument->loadSerializedState("QUJD\r\nRA");
    EXPECT_EQ(fx.plugin.trace("chunk"), std::vector<std::string> { "chunk set 41424344 then 00" });
    // Capturing keeps the given bytes, since this plug-in is not asked for a chunk, and encodes
    // them anew, which puts back the missing ==.
    fx.instrument->captureState();
    EXPECT_EQ(fx.instrument->getSerializedState(), "QUJDRA==");
}

TEST(Vst2Render, RoutesEachOutputLayoutIntoTheTwoHostChannels)
{
    struct Case {
        const char* plugin;
        const char* traceLine;
        float left;
        float right;
    };
    // A single output feeds both host channels; of four outputs the first two are used and the
    // others dropped.
    const Case cases[] = {
        { "vst2-recorder", "process frames=256 in0=null out0=set out1=set separate", 0.1f, 0.2f },
        { "vst2-one-output", "process frames=256 in0=null out0=set separate", 0.1f, 0.1f },
        { "vst2-three-in-four-out",
            "process frames=256 in0=set,silent,aligned64 in1=set,silent,aligned64 in2=set,silent out0=set out1=set "
            "out2=set out3=set separate",
            0.1f, 0.2f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        Loaded fx(c.plugin);
        ASSERT_TRUE(fx.loaded);
        fx.instrument->noteOn(0, 60, 1.0f, 0);
        for (int block = 0; block < 3; ++block) {
            // The start value of -5 shows any sample that process adds to or leaves out instead of
            // overwriting.
            std::vector<float> left(kBlock, -5.0f), right(kBlock, -5.0f);
            fx.instrument->process(left.data(), right.data(), kBlock);
            EXPECT_EQ(left, std::vector<float>(kBlock, c.left));
            EXPECT_EQ(right, std::vector<float>(kBlock, c.right));
        }
        // The plug-in scribbles over its inputs; every block gets silent ones again.
        EXPECT_EQ(fx.plugin.trace("process"), std::vector<std::string>(3, c.traceLine));
    }
}

TEST(Vst2Render, GrowsItsBuffersForLargerBlocks)
{
    Loaded fx("vst2-three-in-four-out");
    ASSERT_TRUE(fx.loaded);
    fx.instrument->noteOn(0, 60, 1.0f, 0);
    // The instrument was set up for 256 frames, so 512 goes past the announced size, and 7 after
    // 256 shows that a small block in between does no harm.
    for (std::uint32_t frames : { 16u, 256u, 7u, 512u }) {
        std::vector<float> left(frames), right(frames);
        fx.instrument->process(left.data(), right.data(), frames);
        EXPECT_EQ(right, std::vector<float>(frames, 0.2f)) << frames;
    }
    std::vector<std::string> blocks = fx.plugin.trace("process");
    ASSERT_EQ(blocks.size(), 4u);
    for (const std::string& line : blocks) {
        // The third input and the last two outputs do not reach the host channels, so only the
        // trace shows that their buffers are there at each block size.
        EXPECT_THAT(line, HasSubstr("in2=set,silent"));
        EXPECT_THAT(line, testing::EndsWith("out0=set out1=set out2=set out3=set separate"));
    }
}

TEST(Vst2Render, WritesSilenceWithoutAPlugin)
{
    Vst2Instrument instrument;
    std::vector<float> left(64, 1.0f), right(64, -1.0f);
    // The buffers start at 1 and -1, so silence has to be written; returning early would leave the
    // old samples.
    instrument.process(left.data(), right.data(), 64);
    EXPECT_EQ(peak(left), 0.0f);
    EXPECT_EQ(peak(right), 0.0f);
}
