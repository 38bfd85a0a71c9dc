// The real synthcell program hosting VST2 instruments ("--vst2"): the start
// and stop sequences, a fault in the editor, and Debian's amsynth and Kars.

#include "PortableEnv.h"
#include "TestEnvironment.h"
#include "Vst2TestPlugin.h"
#include "XvfbSession.h"

#include "common/Base64.h"
#include "engine/src/synth/SynthChannel.h"
#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/SharedMemory.h"
#include "synthcell/vst2/Vst2Instrument.h"
#include "tidewell/SynthCellClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <signal.h>
#include <thread>

using namespace tidewell;

using fixtures::linesOf;
using fixtures::readText;
using fixtures::Vst2TestPlugin;
using testing::HasSubstr;
using testing::MatchesRegex;

namespace {

using Block = InstrumentExchangeBlock;

#ifdef _WIN32
// Debian's plug-ins are Linux libraries: a Windows build has none of them.
constexpr const char* kAmsynth = "";
constexpr const char* kKars = "";
#else
constexpr const char* kAmsynth = "/usr/lib/vst/amsynth_vst.so";
constexpr const char* kKars = "/usr/lib/vst/Kars-vst.so";
#endif

/// A record of `kind` on `channel`: notes take `number` and `velocity`,
/// controllers `number` and `value`.
MidiEvent midi(
    std::uint8_t kind, std::uint8_t number, std::uint8_t velocity = 0, std::uint8_t value = 0, std::uint8_t channel = 0)
{
    const int data2 = kind == Block::kControlChange ? value : velocity;
    return tidewell::midiEvent((kind << 4) | channel, number, data2, 0);
}

// Replaces the rest of the line that starts with `start`.
bool replaceLine(std::string& text, const std::string& start, const std::string& line)
{
    std::size_t at = text.find(start);
    if (at == std::string::npos)
        return false;
    text.replace(at, text.find('\n', at) - at, line);
    return true;
}

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// One synthcell with a VST2 plug-in, its streams and the plug-in trace in a
// temporary folder.
class Vst2Run {
public:
    explicit Vst2Run(const std::string& plugin)
        : left(Block::kMaxFrames)
        , right(Block::kMaxFrames)
    {
        settings.synthcellPath = TIDEWELL_SYNTHCELL_PATH;
        settings.pluginPath = plugin;
        settings.format = tidewell::PluginFormat::vst2;
        settings.channel = 5;
        settings.sampleRate = 48000.0;
        settings.blockSize = 256;
        settings.stdoutPath = dir.file("synthcell.out");
        settings.stderrPath = dir.file("synthcell.err");
        // The test plug-ins append their trace here; the child inherits it.
        fixtures::setEnv("TIDEWELL_VST2_TRACE", tracePath());
    }

    bool start() { return client.start(settings); }
    std::string out() const { return fixtures::readOutput(settings.stdoutPath); }
    std::string err() const { return fixtures::readOutput(settings.stderrPath); }
    std::string tracePath() const { return dir.file("plugin.trace"); }
    std::vector<std::string> trace() const { return linesOf(fixtures::readOutput(tracePath())); }

    /// Keeps taking blocks until `condition` holds; false after `timeoutMs`.
    bool runUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
    {
        const std::int64_t deadline = platform::monotonicNs() + std::int64_t(timeoutMs) * 1'000'000;
        while (!condition()) {
            if (platform::monotonicNs() >= deadline)
                return false;
            if (client.readBlock(left.data(), right.data()))
                client.releaseBlock();
            else
                platform::sleepMs(2);
        }
        return true;
    }

    /// The loudest sample of the next `blocks` blocks.
    float peakOfBlocks(int blocks)
    {
        float peak = 0.0f;
        for (int i = 0; i < blocks; ++i) {
            if (!client.takeBlock(left.data(), right.data()))
                return -1.0f;
            for (std::uint32_t f = 0; f < settings.blockSize; ++f)
                peak = std::max({ peak, std::fabs(left[f]), std::fabs(right[f]) });
        }
        return peak;
    }

    bool play(std::uint8_t note) { return client.sendMidi(std::vector { midi(Block::kNoteOn, note, 100) }); }

    fixtures::TempDir dir;
    SynthCellClient::Settings settings;
    SynthCellClient client;
    std::vector<float> left;
    std::vector<float> right;
};

#ifndef _WIN32
// The process id in the lock file of the X server `display` (such as ":105"); 0 without one.
pid_t serverOf(const std::string& display)
{
    std::ifstream lock("/tmp/.X" + display.substr(display.find(':') + 1) + "-lock");
    long pid = 0;
    lock >> pid;
    return static_cast<pid_t>(pid);
}
#endif

// Waits for the child to end by itself; false after `timeoutMs`.
bool waitUntilExit(SynthCellClient& client, int timeoutMs)
{
    const std::int64_t deadline = platform::monotonicNs() + std::int64_t(timeoutMs) * 1'000'000;
    while (!client.exitCode()) {
        if (platform::monotonicNs() >= deadline)
            return false;
        platform::sleepMs(2);
    }
    return true;
}

std::vector<std::string> dispatchesWithout(const std::vector<std::string>& lines, std::vector<std::string> skipped)
{
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        bool skip = line.rfind("dispatch", 0) != 0;
        for (const std::string& op : skipped)
            skip = skip || line.rfind("dispatch op=" + op + " ", 0) == 0;
        if (!skip)
            kept.push_back(line);
    }
    return kept;
}

} // namespace

TEST(Vst2Process, StartsThePluginInOrderAndStopsItOnQuit)
{
    Vst2Run run(Vst2TestPlugin::pathOf("vst2-recorder"));
    ASSERT_TRUE(run.start()) << run.client.errorText() << run.err();
    EXPECT_THAT(run.out(), HasSubstr("vst2=1 ch=5\n"));
    EXPECT_THAT(run.out(), HasSubstr("[Vst2Instrument] loaded ch=5 Tidewell Tests / Trace Synth / Vst2TestInstrument"));
    EXPECT_EQ(run.client.stop(10000), 0);

    // MIDI, chunk and idle traffic aside, the plug-in saw the start sequence
    // after the text queries and the stop sequence at the end.
    std::vector<std::string> calls = dispatchesWithout(run.trace(), { "25", "23", "19" });
    EXPECT_EQ(calls,
        (std::vector<std::string> {
            "dispatch op=47 idx=0 value=0 opt=0",
            "dispatch op=48 idx=0 value=0 opt=0",
            "dispatch op=45 idx=0 value=0 opt=0",
            "dispatch op=10 idx=0 value=0 opt=48000",
            "dispatch op=11 idx=0 value=256 opt=0",
            "dispatch op=0 idx=0 value=0 opt=0",
            "dispatch op=2 idx=0 value=0 opt=0",
            "dispatch op=12 idx=0 value=1 opt=0",
            "dispatch op=12 idx=0 value=0 opt=0",
            "dispatch op=72 idx=0 value=0 opt=0",
            "dispatch op=1 idx=0 value=0 opt=0",
        }));
    // The panic after the initial publication: sustain off, all notes off, 128 note-offs.
    std::vector<std::string> midiLines;
    for (const std::string& line : run.trace()) {
        if (line.rfind("midi ", 0) == 0)
            midiLines.push_back(line.substr(0, 16));
    }
    ASSERT_EQ(midiLines.size(), 130u);
    EXPECT_EQ(midiLines[0], "midi b0 40 00 00");
    EXPECT_EQ(midiLines[1], "midi b0 7b 00 00");
    EXPECT_EQ(midiLines[2], "midi 80 00 00 00");
    EXPECT_EQ(midiLines[129], "midi 80 7f 00 00");
}

// An engine that writes each batch the moment it finds the queue empty,
// after a random pause of 0 to 40 µs. It discards the audio and hands each
// block back the moment it is announced, from a thread of its own, so
// synthcell's passes follow one another without waiting: a batch written
// while a pass looks at an empty count must still arrive. Every event and command reaches the instrument, and the QUIT
// at the end is seen. The events are told apart by synthcell's own note-on
// lines, with the plug-in's trace off: the trace opens and closes its file
// for every line, which under Wine takes 0.1 ms and more, and the 130 events
// of each panic then made the run take minutes. Under Wine each pass also
// makes two wineserver round trips (message pump, parent watch), so there
// the case shows that nothing is lost rather than meeting the race often.
TEST(Vst2Process, EventsAndCommandsWrittenAtAnyMomentAreAllTaken)
{
    Vst2Run run(Vst2TestPlugin::pathOf("vst2-recorder"));
    fixtures::unsetEnv("TIDEWELL_VST2_TRACE");
    ASSERT_TRUE(run.start()) << run.client.errorText() << run.err();
    Block& block = *tidewell::channelOf(run.client).exchangeBlock();
    // The client has taken no block yet; synthcell waits for its first.
    std::jthread taker([&block](std::stop_token stop) {
        std::uint32_t seen = 0;
        std::uint32_t taken[2] = { 0, 0 };
        while (!stop.stop_requested()) {
            const std::uint32_t rendered = Block::loadAcquire(block.renderedBlocks);
            if (rendered == seen) {
                std::this_thread::yield();
                continue;
            }
            const std::uint32_t buffer = Block::loadRelaxed(block.latestBuffer) & 1;
            Block::storeRelease(block.bufferTaken[buffer], ++taken[buffer]);
            seen = rendered;
        }
    });

    std::mt19937 random(7);
    std::uniform_int_distribution<int> pauseNs(0, 40'000);
    auto writeWhenEmpty = [&](std::uint32_t& count, const std::function<bool()>& write) {
        const std::int64_t deadline = platform::monotonicNs() + 5'000'000'000;
        while (Block::loadAcquire(count) != 0) {
            if (platform::monotonicNs() > deadline)
                return false;
            // Leaves the core to synthcell and, under Wine, to the wineserver
            // that each of its passes calls: on two busy cores a bare spin
            // made the run 25 times slower.
            std::this_thread::yield();
        }
        const std::int64_t resume = platform::monotonicNs() + pauseNs(random);
        while (platform::monotonicNs() < resume) { }
        return write();
    };
    // Note and velocity (1 to 127) carry the event's number, so no pass
    // idles and each event has a note-on of its own.
    auto numbered = [](int event) {
        return midi(
            Block::kNoteOn, static_cast<std::uint8_t>(event & 127), static_cast<std::uint8_t>(1 + (event >> 7)));
    };

    constexpr int kBatches = 5000;
    constexpr int kCommandEvery = 10;
    int commands = 0;
    for (int i = 0; i < kBatches; ++i) {
        const tidewell::MidiEvent batch[] = { numbered(2 * i), numbered(2 * i + 1) };
        ASSERT_TRUE(writeWhenEmpty(block.midiEventCount, [&] { return run.client.sendMidi(batch); }))
            << "batch " << i << " was not taken " << run.client.errorText();
        if (i % kCommandEvery != 0)
            continue;
        const std::uint32_t panic[] = { Block::kAllNotesOff };
        ASSERT_TRUE(writeWhenEmpty(block.commandCount, [&] { return run.client.sendCommands(panic); }))
            << "command " << commands << " was not taken " << run.client.errorText();
        ++commands;
    }
    // A QUIT ends the pass before its events are read: the last batch first.
    ASSERT_TRUE(writeWhenEmpty(block.midiEventCount, [] { return true; }));
    const std::uint32_t quit[] = { Block::kQuit };
    ASSERT_TRUE(writeWhenEmpty(block.commandCount, [&] { return run.client.sendCommands(quit); }));
    EXPECT_TRUE(waitUntilExit(run.client, 10000)) << "the QUIT was lost";
    EXPECT_EQ(run.client.exitCode(), 0);

    std::size_t noteOns = 0;
    std::set<std::string> events;
    for (const std::string& line : linesOf(run.err())) {
        const std::string start = "[Vst2Instrument] noteOn ch=0 ";
        if (line.rfind(start, 0) == 0) {
            ++noteOns;
            events.insert(line.substr(start.size()));
        }
    }
    EXPECT_EQ(noteOns, 2u * kBatches);
    EXPECT_EQ(events.size(), 2u * kBatches);
    EXPECT_EQ(count(run.out(), "[synthcell] ALL_NOTES_OFF ch=5\n"), static_cast<std::size_t>(commands));
}

// A VST2 note-off ends the notes of its own channel only. With one pitch held
// on channels 0 and 1, a note-off on channel 0 leaves channel 1's note
// sounding, however quiet it is (below the silence threshold here), and
// synthcell goes on rendering it until that note ends too.
TEST(Vst2Process, ANoteOffOnOneChannelLeavesTheSamePitchOnAnotherSounding)
{
    Vst2Run run(Vst2TestPlugin::pathOf("vst2-quiet-keys"));
    run.settings.timeoutMs = 2000;
    ASSERT_TRUE(run.start()) << run.client.errorText() << run.err();
    auto key = [](std::uint8_t kind, std::uint8_t channel) {
        return midi(kind, 62, kind == Block::kNoteOn ? 100 : 0, 0, channel);
    };
    constexpr float kQuiet = 0.0004f; // output 1 of the plug-in, below the silence threshold
    ASSERT_TRUE(run.client.sendMidi(std::vector { key(Block::kNoteOn, 0), key(Block::kNoteOn, 1) }));
    EXPECT_FLOAT_EQ(run.peakOfBlocks(4), kQuiet);

    ASSERT_TRUE(run.client.sendMidi(std::vector { key(Block::kNoteOff, 0) }));
    EXPECT_FLOAT_EQ(run.peakOfBlocks(40), kQuiet) << run.client.errorText();

    // The block rendered ahead may still hold the note; the next is silent,
    // and then synthcell renders no more.
    ASSERT_TRUE(run.client.sendMidi(std::vector { key(Block::kNoteOff, 1) }));
    bool fellSilent = false;
    for (int block = 0; block < 3 && !fellSilent; ++block)
        fellSilent = run.peakOfBlocks(1) == 0.0f;
    ASSERT_TRUE(fellSilent);
    const std::uint32_t rendered = run.client.renderedBlocks();
    platform::sleepMs(200);
    EXPECT_EQ(run.client.renderedBlocks(), rendered) << "synthcell renders on after every note ended";
}

// A plug-in call that never returns holds synthcell's main thread, and with
// it the main loop's own parent watch. Once the parent is gone synthcell still
// ends, from its watch thread: exit code 0, its log flushed and the block it
// created removed.
TEST(Vst2Process, EndsWhenItsParentIsGoneWhileAPluginCallHangs)
{
    enum class Trigger { openEditor, preset, notes };
    struct Case {
        const char* plugin;
        Trigger trigger;
        const char* hangLine; // on the error stream as the call hangs
    };
    const Case cases[] = {
        { "vst2-hang-editopen", Trigger::openEditor, "[vst2-hang-editopen] hanging in dispatcher op=14\n" },
        { "vst2-hang-setchunk", Trigger::preset, "[vst2-hang-setchunk] hanging in dispatcher op=24\n" },
        { "vst2-hang-after-50", Trigger::notes, "[vst2-hang-after-50] hanging in process after 50 blocks\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
#ifndef _WIN32
        std::optional<fixtures::XvfbSession> display; // DISPLAY names it for synthcell
        if (c.trigger == Trigger::openEditor) {
            display.emplace();
            if (!display->ok())
                GTEST_SKIP() << display->error();
        }
#endif
        std::string error;
#ifdef _WIN32
        auto parent = platform::ChildProcess::start(fixtures::standInPath(), { "sleep", "60000" }, {}, error);
#else
        auto parent = platform::ChildProcess::start("/bin/sleep", { "60" }, {}, error);
#endif
        ASSERT_NE(parent, nullptr) << error;
        Vst2Run run(Vst2TestPlugin::pathOf(c.plugin));
        fixtures::unsetEnv("TIDEWELL_VST2_TRACE");
        run.settings.parentPid = parent->pid();
        run.settings.engineCreatesBlock = false; // synthcell's own block, which it removes
        ASSERT_TRUE(run.start()) << run.client.errorText() << run.err();
        switch (c.trigger) {
        case Trigger::openEditor: {
            const std::uint32_t open[] = { Block::kOpenGui };
            ASSERT_TRUE(run.client.sendCommands(open));
            break;
        }
        case Trigger::preset:
            ASSERT_TRUE(run.client.sendPreset(base64Encode(std::string(120, 'p'))));
            break;
        case Trigger::notes:
            ASSERT_TRUE(run.play(60));
            break;
        }
        ASSERT_TRUE(run.runUntil([&] { return run.err().find(c.hangLine) != std::string::npos; })) << run.err();

        parent->kill();
        const std::int64_t killed = platform::monotonicNs();
        ASSERT_TRUE(waitUntilExit(run.client, 10000)) << "still running after its parent is gone\n" << run.out();
        const std::int64_t tookMs = (platform::monotonicNs() - killed) / 1'000'000;
        EXPECT_EQ(run.client.exitCode(), 0);
        EXPECT_LT(tookMs, 5000);
        EXPECT_THAT(run.out(), HasSubstr("[synthcell] parent gone, main loop not answering - exiting\n"));
#ifndef _WIN32
        // The name goes with the last handle on Windows, and the client holds one.
        EXPECT_EQ(platform::SharedMemory::openExisting(run.client.shmName(), Block::kSize), nullptr);
#endif
    }
}

TEST(Vst2Process, FailsWithExitCodeFourForAPluginThatDoesNotLoad)
{
    for (const std::string& plugin :
        { Vst2TestPlugin::pathOf("vst2-no-replacing"), std::string("/no/such/plugin.so") }) {
        SCOPED_TRACE(plugin);
        Vst2Run run(plugin);
        EXPECT_FALSE(run.start());
        EXPECT_EQ(run.client.exitCode(), 4);
        EXPECT_THAT(run.out(), HasSubstr("[synthcell] loadPlugin failed\n"));
    }
}

TEST(Vst2Process, SurvivesAFaultInEditOpenKeepsRenderingAndTriesAgain)
{
#ifndef _WIN32
    fixtures::XvfbSession display; // DISPLAY names it for synthcell
    if (!display.ok())
        GTEST_SKIP() << display.error();
#endif
    Vst2Run run(Vst2TestPlugin::pathOf("vst2-fault-editopen"));
    ASSERT_TRUE(run.start()) << run.client.errorText() << run.err();
    ASSERT_TRUE(run.play(60));
    EXPECT_FLOAT_EQ(run.peakOfBlocks(4), 0.2f);

    const std::uint32_t open[] = { Block::kOpenGui };
    ASSERT_TRUE(run.client.sendCommands(open));
    ASSERT_TRUE(run.runUntil([&] { return run.err().find("returned rc=-1 ch=5") != std::string::npos; })) << run.err();
    std::vector<std::string> lines = linesOf(run.err());
    auto seh = std::find_if(
        lines.begin(), lines.end(), [](const std::string& l) { return l.find(" SEH code=0x") != std::string::npos; });
    ASSERT_NE(seh, lines.end()) << run.err();
    ASSERT_GE(lines.end() - seh, 7);
    EXPECT_THAT(seh[0], MatchesRegex(R"(\[Vst2Instrument\] effEditOpen SEH code=0xc0000005 addr=0x[0-9a-f]+ ch=5)"));
    EXPECT_THAT(seh[1], MatchesRegex(R"(\[Vst2Instrument\]   rip=0x[0-9a-f]+ rsp=0x[0-9a-f]+)"));
    EXPECT_THAT(seh[2], MatchesRegex(R"(\[Vst2Instrument\]   rax=0x[0-9a-f]+ rbx=0x.* r9=0x[0-9a-f]+)"));
    EXPECT_THAT(seh[3], HasSubstr("[Vst2Instrument]   rcx=str: "));
    EXPECT_EQ(seh[4], std::string("[Vst2Instrument]   crash module: vst2-fault-editopen") + fixtures::kLibrarySuffix);
    EXPECT_THAT(seh[5], MatchesRegex(R"(    \[[0-9]+\] 0x[0-9a-f]+ -> .+)"));
    // The host's own frames.
    EXPECT_THAT(run.err(), HasSubstr(std::string(" -> synthcell") + fixtures::kProgramSuffix + "\n"));
    EXPECT_THAT(run.err(), HasSubstr("[Vst2Instrument] attachView effEditOpen returned rc=-1 ch=5\n"));

    // Still rendering the held note, and the next OPEN_GUI asks the plug-in again.
    EXPECT_FLOAT_EQ(run.peakOfBlocks(8), 0.2f);
    ASSERT_TRUE(run.client.sendCommands(open));
    ASSERT_TRUE(run.runUntil([&] { return count(run.err(), "returned rc=-1 ch=5") == 2; })) << run.err();
    EXPECT_EQ(count(run.out(), "[synthcell] OPEN_GUI ch=5\n"), 2u);
    EXPECT_EQ(count(run.err(), " SEH code=0xc0000005 "), 2u);
    EXPECT_FLOAT_EQ(run.peakOfBlocks(4), 0.2f);
    EXPECT_EQ(run.client.stop(10000), 0);
}

#ifndef _WIN32
// The X server goes away under a running synthcell: it shuts down in order,
// with exit code 0 and without the block it created. With the VST2 recorder
// only the host's own connection is lost; the SDK's Note Expression Synth
// (VST3) has its editor embedded in the host window as well.
TEST(Vst2Process, EndsInOrderWhenTheXServerGoesAway)
{
    struct Case {
        const char* what;
        std::string plugin;
        tidewell::PluginFormat format;
    };
    const Case cases[] = {
        { "VST2 recorder", Vst2TestPlugin::pathOf("vst2-recorder"), tidewell::PluginFormat::vst2 },
        { "VST3 synth with its editor", fixtures::sdkPlugin("noteexpressionsynth.vst3"), tidewell::PluginFormat::vst3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.plugin.empty())
            continue; // the SDK's plug-ins are not built
        fixtures::XvfbSession display; // DISPLAY names it for synthcell
        if (!display.ok())
            GTEST_SKIP() << display.error();
        Vst2Run run(c.plugin);
        run.settings.format = c.format;
        run.settings.engineCreatesBlock = false;
        // The first pass, which has rendered the first block, has connected to the server.
        ASSERT_TRUE(run.start()) << run.client.errorText() << run.err();
        ASSERT_TRUE(run.play(60));
        EXPECT_GT(run.peakOfBlocks(8), 0.01f);

        const pid_t server = serverOf(display.displayName());
        ASSERT_GT(server, 0);
        ASSERT_EQ(::kill(server, SIGTERM), 0);
        EXPECT_TRUE(run.runUntil([&] { return run.client.exitCode().has_value(); }, 10000));
        EXPECT_EQ(run.client.exitCode(), 0) << run.out() << run.err();
        EXPECT_THAT(run.out(), HasSubstr("[synthcell] display gone - exiting\n"));
        EXPECT_EQ(platform::SharedMemory::openExisting(run.client.shmName(), Block::kSize), nullptr);
    }
}
#endif

// DPF's Kars keeps no chunk: its parameters, changed through its own
// setParameter, are published as a parameter bank and come back in a new
// process from a preset file.
TEST(Vst2Process, ParametersOfAPluginWithoutChunksSurviveAsABank)
{
    if (!std::filesystem::exists(kKars))
        GTEST_SKIP() << kKars << " is not installed (Debian package dpf-plugins-vst)";
    fixtures::TempHome home;
    // In this process, to reach the plug-in's own interface as its editor would.
    Vst2Instrument edited;
    ASSERT_TRUE(edited.loadPlugin(kKars, 48000.0));
    ASSERT_TRUE(edited.setup(48000.0, 256));
    vst2::AEffect* effect = edited.effect();
    ASSERT_NE(effect, nullptr);
    ASSERT_GT(effect->numParams, 0);
    ASSERT_EQ(effect->flags & vst2::effFlagsProgramChunks, 0);
    std::vector<float> wanted;
    for (std::int32_t i = 0; i < effect->numParams; ++i) {
        const float before = effect->getParameter(effect, i);
        effect->setParameter(effect, i, before < 0.5f ? 0.8f : 0.2f);
        wanted.push_back(effect->getParameter(effect, i)); // as the plug-in keeps it
        EXPECT_NE(wanted.back(), before) << "parameter " << i;
    }
    edited.captureState();
    const std::string state = edited.getSerializedState();
    ASSERT_FALSE(state.empty()) << "nothing published for a plug-in without chunks";

    fixtures::TempDir files;
    const std::string presetFile = files.file("kars.preset");
    std::ofstream(presetFile, std::ios::binary) << state;
    Vst2Run run(kKars);
    run.settings.presetFile = presetFile;
    ASSERT_TRUE(run.start()) << run.client.errorText() << run.err();
    EXPECT_THAT(run.out(), HasSubstr("[Vst2Instrument] preset restored ch=5 ("));
    EXPECT_EQ(run.client.publishedState(), state) << "the new process publishes other values";
    EXPECT_EQ(run.client.stop(10000), 0);

    Vst2Instrument restored;
    ASSERT_TRUE(restored.loadPlugin(kKars, 48000.0));
    ASSERT_TRUE(restored.setup(48000.0, 256));
    restored.loadSerializedState(state);
    for (std::int32_t i = 0; i < effect->numParams; ++i)
        EXPECT_EQ(restored.effect()->getParameter(restored.effect(), i), wanted[static_cast<std::size_t>(i)])
            << "parameter " << i;
}

TEST(Vst2Process, AmsynthRendersNotesAndItsStateSurvivesAPresetFile)
{
    if (!std::filesystem::exists(kAmsynth))
        GTEST_SKIP() << kAmsynth << " is not installed (Debian package amsynth)";
    fixtures::TempHome home;
    std::string published;
    {
        Vst2Run run(kAmsynth);
        ASSERT_TRUE(run.start()) << run.client.errorText() << run.err();
        EXPECT_THAT(run.out(), HasSubstr("[Vst2Instrument] loaded ch=5 "));
        ASSERT_TRUE(run.play(60));
        EXPECT_GT(run.peakOfBlocks(40), 0.01f);

        // A named preset with another cutoff, from the engine; synthcell
        // applies it and publishes the state amsynth then reports.
        std::optional<std::string> initial = run.client.publishedState();
        ASSERT_TRUE(initial.has_value());
        std::string text;
        ASSERT_TRUE(decodeBase64(*initial, text));
        ASSERT_TRUE(replaceLine(text, "<preset> <name> ", "<preset> <name> Tidewell Test")) << text;
        ASSERT_TRUE(replaceLine(text, "<parameter> filter_cutoff ", "<parameter> filter_cutoff 0.75")) << text;
        ASSERT_TRUE(run.client.sendPreset(base64Encode(text)));
        ASSERT_TRUE(run.runUntil([&] {
            std::string state;
            auto published = run.client.publishedState();
            return published && decodeBase64(*published, state)
                && state.find("filter_cutoff 0.75\n") != std::string::npos;
        })) << run.out()
            << run.err();
        published = *run.client.publishedState();
        EXPECT_EQ(run.client.stop(10000), 0);
    }

    fixtures::TempDir files;
    const std::string presetFile = files.file("amsynth.preset");
    std::ofstream(presetFile, std::ios::binary) << published;
    Vst2Run again(kAmsynth);
    again.settings.presetFile = presetFile;
    ASSERT_TRUE(again.start()) << again.client.errorText() << again.err();
    EXPECT_THAT(again.out(), HasSubstr("[Vst2Instrument] preset restored ch=5 ("));
    EXPECT_EQ(again.client.publishedState(), published);
    EXPECT_EQ(again.client.stop(10000), 0);
}

TEST(Vst2Process, KarsLoadsThroughMainAndRenders)
{
    if (!std::filesystem::exists(kKars))
        GTEST_SKIP() << kKars << " is not installed (Debian package dpf-plugins-vst)";
    fixtures::TempHome home;
    Vst2Run run(kKars);
    ASSERT_TRUE(run.start()) << run.client.errorText() << run.err();
    EXPECT_THAT(run.out(), HasSubstr("[Vst2Instrument] loaded ch=5 "));
    ASSERT_TRUE(run.play(64));
    EXPECT_GT(run.peakOfBlocks(40), 0.01f);
    EXPECT_EQ(run.client.stop(10000), 0);
}

TEST(Vst2Process, AmsynthEditorOpensInTheHostWindowAndCloses)
{
    if (!std::filesystem::exists(kAmsynth))
        GTEST_SKIP() << kAmsynth << " is not installed (Debian package amsynth)";
#ifndef _WIN32
    fixtures::XvfbSession display; // DISPLAY names it for synthcell
    if (!display.ok())
        GTEST_SKIP() << display.error();
#endif
    fixtures::TempHome home;
    Vst2Run run(kAmsynth);
    ASSERT_TRUE(run.start()) << run.client.errorText() << run.err();

    const std::uint32_t open[] = { Block::kOpenGui };
    ASSERT_TRUE(run.client.sendCommands(open));
    ASSERT_TRUE(run.runUntil([&] { return run.out().find("GUI attached ch=5") != std::string::npos; }))
        << run.out() << run.err();
    EXPECT_THAT(run.out(), HasSubstr("[Vst2Instrument] editOpen OK ch=5\n"));
    EXPECT_THAT(run.out(), testing::ContainsRegex("editor size [0-9]+x[0-9]+ ch=5"));
    EXPECT_EQ(run.err().find("SEH"), std::string::npos) << run.err();
    // The editor idles with every pass while it is open; the process renders on.
    EXPECT_GE(run.peakOfBlocks(50), 0.0f) << run.client.errorText();
    // A picture of the editor for people to look at, when
    // TIDEWELL_EDITOR_SCREENSHOT names a PNG file.
    if (const char* path = std::getenv("TIDEWELL_EDITOR_SCREENSHOT"); path != nullptr && *path != '\0') {
        EXPECT_GE(run.peakOfBlocks(200), 0.0f);
        const std::string command
            = "import -window \"$(xdotool search --onlyvisible --name '^Synthcell$' | head -n1)\" '" + std::string(path)
            + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }

    const std::uint32_t close[] = { Block::kCloseGui };
    ASSERT_TRUE(run.client.sendCommands(close));
    ASSERT_TRUE(run.runUntil([&] { return run.out().find("GUI closed ch=5") != std::string::npos; })) << run.out();
    EXPECT_EQ(run.client.stop(10000), 0);
}
