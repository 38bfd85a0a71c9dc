// The synthrender tool, run as a program on the bundled MIDI phrase.
#include "SynthTestFixture.h"

#include "PortableEnv.h"
#include "TestEnvironment.h"
#include "ToolRun.h"
#ifndef _WIN32
#include "FullDisk.h"
#endif
#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace synthtest;

namespace {

// `exitCode` stays empty when the tool could not be started, and `err` then holds the reason.
// Otherwise it is whatever the wait in `runTool` returned, so tests check it before they trust the
// streams.
struct ToolResult {
    std::optional<int> exitCode;
    std::string out;
    std::string err;
};

// Each call sends the tool's two streams to files in a folder of its own, waits up to 60 seconds
// and then reads the files back. `dir` has to live until the end of the function, because both
// files are read from it after the child is done.
ToolResult runTool(const std::vector<std::string>& args)
{
    fixtures::TempDir dir;
    std::string error;
    auto child = platform::ChildProcess::start(
        TIDEWELL_SYNTHRENDER_PATH, args, { dir.file("out.txt"), dir.file("err.txt") }, error);
    ToolResult result;
    if (!child) {
        result.err = error; // why it did not start, for the failure message
        return result;
    }
    result.exitCode = child->waitForExit(60000);
    // The process object is let go before its output files are read, and before `dir` is destroyed
    // on return.
    child.reset();
    result.out = fixtures::readOutput(dir.file("out.txt"));
    result.err = fixtures::readOutput(dir.file("err.txt"));
    return result;
}

// The samples of a 32-bit float WAV file's data chunk; empty when it is none.
std::vector<float> floatSamples(const std::string& path)
{
    const std::string file = fixtures::readText(path);
    // The length test has to come first: `compare` throws when its start lies beyond the end of
    // the string. The size field in bytes 4 to 7 is not looked at.
    if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WAVE") != 0)
        return {};
    // Walks the chunks after the 12-byte header. Each begins with a 4-byte name and a 4-byte size,
    // so the loop runs only while those 8 bytes fit in the file. The size is copied in host byte
    // order, which matches WAV on little-endian machines.
    for (std::size_t at = 12; at + 8 <= file.size();) {
        std::uint32_t size;
        std::memcpy(&size, file.data() + at + 4, 4);
        if (file.compare(at, 4, "data") == 0) {
            // A declared size larger than the rest of the file is cut to what is there, and the
            // division drops an incomplete last sample: 10 bytes give 2 floats. The format chunk
            // is not examined, so callers must render with `--bits 32`.
            std::vector<float> samples(std::min<std::size_t>(size, file.size() - at - 8) / 4);
            std::memcpy(samples.data(), file.data() + at + 8, samples.size() * 4);
            return samples;
        }
        // Chunks are padded to an even length, and the pad byte is not part of the size: a chunk
        // of 5 bytes moves the position by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return {};
}

class SynthRenderTool : public testing::Test {
protected:
    // A skip in `SetUp` also keeps the test body from running, so the tests below can use
    // `mdaBundle()` without checking it again.
    void SetUp() override
    {
        if (mdaBundle().empty())
            GTEST_SKIP() << "mda-vst3.vst3 not built; run scripts/build-sdk-plugins";
    }

    const std::string phrase = TIDEWELL_DEMO_PHRASE;
    // GoogleTest builds a new fixture object for each test, so file names need to be unique only
    // within one test.
    fixtures::TempDir dir;
};

} // namespace

TEST_F(SynthRenderTool, RendersThePhraseTheSameWayEveryTime)
{
    const std::string first = dir.file("first.wav");
    const std::string second = dir.file("second.wav");
    const std::string state = dir.file("dx10.preset");
    // `--bits 32` is what lets `floatSamples` read the result, and `--tail 1` is part of the
    // length expected below.
    auto result = runTool({ "--bits", "32", "--tail", "1", "--save-state", state, "--synthcell", synthcellProgram(),
        mdaBundle(), phrase, first });
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto published = result.out.find("published state: ");
    ASSERT_NE(published, std::string::npos);
    // The number in the printed line must equal the size of the file just written, so the report
    // and the saved state are checked against each other.
    const std::string saved = fixtures::readText(state);
    EXPECT_EQ(result.out.substr(published, result.out.find('\n', published) - published),
        "published state: " + std::to_string(saved.size()) + " bytes");
    EXPECT_GT(saved.size(), 100u);

    // The samples are interleaved stereo at 48000 per second, hence the division by 2 below. 7
    // beats at 120 per minute are 3.5 seconds, and with the tail 4.5 seconds, or 432000 floats.
    // The tolerance of 0.05 seconds is 4800 floats.
    std::vector<float> samples = floatSamples(first);
    ASSERT_FALSE(samples.empty());
    float peak = 0.0f;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.1f);
    // The phrase lasts 7 beats at 120 per minute, then one second of tail.
    EXPECT_NEAR(samples.size() / 2 / 48000.0, 4.5, 0.05);

    ASSERT_EQ(runTool({ "--bits", "32", "--tail", "1", "--synthcell", synthcellProgram(), mdaBundle(), phrase, second })
                  .exitCode,
        0);
    // The floats are compared exactly, without a tolerance. An unreadable second file would give
    // an empty vector and fail too, since `samples` is known not to be empty.
    EXPECT_EQ(floatSamples(second), samples);

    // Started from the saved state, the instrument publishes the same state.
    const std::string again = dir.file("again.preset");
    // Bit depth and tail are left at their defaults because only the two state files are compared.
    // The audio still needs a path, as the output is a required argument.
    auto restored = runTool({ "--preset", state, "--save-state", again, "--synthcell", synthcellProgram(), mdaBundle(),
        phrase, dir.file("third.wav") });
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_EQ(fixtures::readText(again), saved);
}

TEST_F(SynthRenderTool, ExitCodesSayWhatWentWrong)
{
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string text;
        std::string output {}; ///< the file the case writes or must leave alone
        bool written = false;
    };
    const std::string out = dir.file("out.wav");
    const std::string notMidi = dir.file("not.mid");
    std::ofstream(notMidi) << "not a MIDI file";
    const std::string midi = dir.file("phrase.mid");
    std::filesystem::copy_file(phrase, midi);
    const std::string song = dir.file("song.mid");
    std::filesystem::copy_file(phrase, song);
    const std::string garbage = dir.file("garbage.preset");
    std::ofstream(garbage) << "this is *not* Base64";
    const std::string empty = dir.file("empty.preset");
    std::ofstream(empty) << "";
    const std::string effect = fixtures::sdkPlugin("again.vst3");
    const std::string vst2Effect = "/usr/lib/vst/ZamComp-vst.so";
    // Bundles without module info: zam's, and the SDK's sample without its own.
    const std::string bareEffect = "/usr/lib/vst3/ZaMaximX2.vst3";
    const std::string bareAgain = dir.file("again.vst3");
    std::filesystem::copy(effect, bareAgain, std::filesystem::copy_options::recursive);
    std::filesystem::remove(std::filesystem::path(bareAgain) / "Contents" / "Resources" / "moduleinfo.json");
    const std::string sc = synthcellProgram();
    const Case cases[] = {
        { { "--help" }, 0, "usage: synthrender" },
        { { "-h" }, 0, "usage: synthrender" },
        { { mdaBundle(), midi, "-" }, 1, "'-' is not supported", dir.file("-") },
        { {}, 1, "expected PLUGIN MIDI OUTPUT.wav" },
        { { "--block", "300", mdaBundle(), midi, out }, 1, "bad option or value: --block 300", out },
        { { "--recover", "-1", mdaBundle(), midi, out }, 1, "bad option or value: --recover -1", out },
        { { "--recover", "1.5", mdaBundle(), midi, out }, 1, "bad option or value: --recover 1.5", out },
        { { mdaBundle(), dir.file("missing.mid"), out }, 2, "cannot open", out },
        { { mdaBundle(), notMidi, out }, 2, "is not a standard MIDI file", out },
        { { "--synthcell", sc, "/nonexistent/x.vst3", midi, out }, 5,
            "the plug-in did not load: /nonexistent/x.vst3 does not exist", out },
        { { "--synthcell", sc, "--vst2", "/etc/passwd", midi, out }, 5, "the plug-in did not load: ", out },
        { { "--synthcell", sc, effect, midi, out }, 5, effect + " is an effect", out },
        { { "--synthcell", sc, "--vst2", vst2Effect, midi, out }, 5, vst2Effect + " is an effect", out },
        // No module info: only loading the bundle tells its kind.
        { { "--synthcell", sc, bareEffect, midi, out }, 5, bareEffect + " is an effect", out },
        { { "--synthcell", sc, "--allow-missing", "--tail", "0", bareAgain, midi, out }, 0,
            "warning: " + bareAgain + " is an effect", out, true },
        { { "--synthcell", sc, "--class", "mda Delay", mdaBundle(), midi, out }, 5,
            "is an effect: its class mda Delay (class 5653546D6461796D64612064656C6179) is no instrument", out },
        { { "--synthcell", sc, "--class", "mda Nothing", mdaBundle(), midi, out }, 5,
            "no class \"mda Nothing\" in " + mdaBundle(), out },
        { { "--vst2", "--class", "x", "/usr/lib/vst/Kars-vst.so", midi, out }, 1, "a VST2 library has one", out },
        { { "--synthcell", sc, "--preset", dir.file("none.preset"), mdaBundle(), midi, out }, 2,
            "cannot open the preset file", out },
        { { "--synthcell", sc, "--preset", garbage, mdaBundle(), midi, out }, 2, "is not a preset", out },
        { { "--synthcell", sc, "--preset", empty, mdaBundle(), midi, out }, 2, "is empty", out },
        { { "--synthcell", sc, "--save-state", "/nonexistent/dir/state.preset", mdaBundle(), midi, out }, 4,
            "cannot write /nonexistent/dir/state.preset: the folder /nonexistent/dir does not exist", out },
        { { "--synthcell", sc, mdaBundle(), midi, dir.file("no/out.wav") }, 4,
            "cannot write " + dir.file("no/out.wav") + ": the folder " + dir.file("no") + " does not exist",
            dir.file("no/out.wav") },
        { { "--tail", "700", mdaBundle(), midi, out }, 1, "--tail takes 0 to 600 seconds, not 700 (try --help)", out },
        { { "--synthcell", sc, "--tail", "0", mdaBundle(), midi, dir.file("out.mp3") }, 0,
            "warning: " + dir.file("out.mp3") + " is written as a WAV file", dir.file("out.mp3"), true },
        { { "--make-phrase", dir.file("no/phrase.mid") }, 4,
            "cannot write " + dir.file("no/phrase.mid") + ": the folder " + dir.file("no") + " does not exist" },
        { { "--json", "--synthcell", sc, mdaBundle(), dir.file("missing.mid"), out }, 2, "{\"error\":\"cannot open ",
            out },
        { { "--synthcell", sc, mdaBundle(), midi, midi }, 4, "is the input", midi, true },
        { { "--synthcell", sc, mdaBundle(), midi, song }, 4, "is a MIDI file", song, true },
        { { "--synthcell", sc, mdaBundle(), midi, dir.path().string() }, 4, "is a folder" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (std::ranges::any_of(c.args, [&](const std::string& arg) {
                return (arg == vst2Effect || arg == bareEffect) && !std::filesystem::exists(arg);
            }))
            continue;
        std::filesystem::remove(out);
        const std::string before = c.output.empty() ? std::string() : fixtures::readText(c.output);
        auto result = runTool(c.args);
        ASSERT_TRUE(result.exitCode.has_value());
        EXPECT_EQ(*result.exitCode, c.code) << result.err;
        EXPECT_NE((result.out + result.err).find(c.text), std::string::npos) << result.out << result.err;
        if (c.output.empty())
            continue;
        EXPECT_EQ(std::filesystem::exists(c.output), c.written);
        if (c.code != 0 && c.written) {
            EXPECT_EQ(fixtures::readText(c.output), before) << "the refused output was changed";
        }
    }
    EXPECT_EQ(fixtures::readText(midi), fixtures::readText(phrase));
}

#ifndef _WIN32
// POSIX only: a signal to the tool alone, and the block's name under /dev/shm.
TEST_F(SynthRenderTool, CtrlCStopsSynthcellAndLeavesNothingBehind)
{
    const std::filesystem::path outputs = dir.path() / "out";
    std::filesystem::create_directory(outputs);
    fixtures::ToolRun tool(TIDEWELL_SYNTHRENDER_PATH,
        { "--tail", "600", "--synthcell", synthcellProgram(), mdaBundle(), phrase, (outputs / "out.wav").string() });
    ASSERT_TRUE(tool.started());
    std::vector<std::uint32_t> host;
    ASSERT_TRUE(tool.waitUntil(
        [&] {
            host = fixtures::childrenOf(tool.pid());
            auto partial = fixtures::filesStartingWith(outputs, "out_temp");
            std::error_code error;
            return !host.empty() && partial.size() == 1
                && std::filesystem::file_size(outputs / partial[0], error) > 1'000'000;
        },
        30000));
    const std::string shm = "tidewell-synth-" + std::to_string(tool.pid()) + "-";
    const std::string stem = "synthrender-" + std::to_string(tool.pid()) + "-";
    ASSERT_EQ(fixtures::filesStartingWith("/dev/shm", shm).size(), 1u);
    EXPECT_EQ(fixtures::filesStartingWith(std::filesystem::temp_directory_path(), stem).size(), 2u);

    tool.sendSignal(SIGINT);
    auto result = tool.finish(15000);
    EXPECT_EQ(result.exitCode, 130) << result.err;
    EXPECT_NE(result.err.find("interrupted"), std::string::npos) << result.err;
    EXPECT_TRUE(std::filesystem::is_empty(outputs));
    EXPECT_TRUE(fixtures::filesStartingWith("/dev/shm", shm).empty());
    EXPECT_TRUE(fixtures::filesStartingWith(std::filesystem::temp_directory_path(), stem).empty());
    for (std::uint32_t pid : host)
        EXPECT_FALSE(fixtures::processExists(pid)) << "synthcell " << pid << " still runs";
}
#endif

namespace {

TEST_F(SynthRenderTool, JsonReportIsTheWholeOutput)
{
    const std::string output = (dir.path() / "json.wav").string();
    auto result
        = runTool({ "--json", "--tail", "0.5", "--synthcell", synthcellProgram(), mdaBundle(), phrase, output });
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(fixtures::isOneJsonObjectLine(result.out)) << result.out;
    // Progress goes to the error stream, which is no terminal here: plain lines, the last at the end.
    EXPECT_NE(result.err.find("progress 100.0%  "), std::string::npos) << result.err;
    for (const char* field : { "\"events\":", "\"blocks_rendered\":", "\"clipped_samples\":0", "\"state_bytes\":" })
        EXPECT_NE(result.out.find(field), std::string::npos) << field << " in " << result.out;
    // The loop above has shown that the field is there; this rules out the value 0.
    EXPECT_EQ(result.out.find("\"state_bytes\":0,"), std::string::npos) << "mda DX10 publishes a state";
}

TEST_F(SynthRenderTool, AnInstrumentGivenByNameIsFoundInThePluginFolders)
{
    if (!std::filesystem::exists("/usr/lib/vst/Kars-vst.so"))
        GTEST_SKIP() << "DPF's plug-ins are not installed";
    const std::string output = (dir.path() / "kars.wav").string();
    auto result
        = runTool({ "--json", "--vst2", "--tail", "0.2", "--synthcell", synthcellProgram(), "Kars", phrase, output });
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("\"plugin\":\"/usr/lib/vst/Kars-vst.so\""), std::string::npos) << result.out;
}

#ifndef _WIN32
TEST_F(SynthRenderTool, APluginNamedRelativeToTheCurrentFolderIsLoadedFromThere)
{
    if (!std::filesystem::exists("/usr/lib/vst/Kars-vst.so"))
        GTEST_SKIP() << "DPF's plug-ins are not installed";
    // /usr/lib/vst is not on the library search path: only the current folder finds it.
    auto result = fixtures::ToolRun::run("/usr/bin/env",
        { "-C", "/usr/lib/vst", TIDEWELL_SYNTHRENDER_PATH, "--json", "--vst2", "--tail", "0.2", "--synthcell",
            synthcellProgram(), "Kars-vst.so", phrase, dir.file("kars.wav") });
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("\"plugin\":\"/usr/lib/vst/Kars-vst.so\""), std::string::npos) << result.out;
}
#endif

/// A variable-length delta time of a MIDI track.
std::string delta(std::uint32_t ticks)
{
    std::string bytes(1, static_cast<char>(ticks & 0x7f));
    for (ticks >>= 7; ticks != 0; ticks >>= 7)
        bytes.insert(bytes.begin(), static_cast<char>(0x80 | (ticks & 0x7f)));
    return bytes;
}

std::string bigEndian(std::uint32_t value, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>(value >> (8 * i));
    return out;
}

/// A standard MIDI file of format 0 with `ticksPerQuarter` ticks per quarter
/// note and one track of `events` (delta times and messages), ended for it.
std::string midiFile(const std::string& events, std::uint32_t ticksPerQuarter = 96)
{
    const std::string track = events + delta(0) + std::string("\xff\x2f\x00", 3);
    return "MThd" + bigEndian(6, 4) + bigEndian(0, 2) + bigEndian(1, 2) + bigEndian(ticksPerQuarter, 2) + "MTrk"
        + bigEndian(static_cast<std::uint32_t>(track.size()), 4) + track;
}

std::string tempoEvent(std::uint32_t microsPerQuarter)
{
    return std::string("\xff\x51\x03", 3) + bigEndian(microsPerQuarter, 3);
}

/// A time signature of `numerator` over 2 to the `power`.
std::string timeSignatureEvent(int numerator, int power)
{
    return std::string("\xff\x58\x04", 3) + static_cast<char>(numerator) + static_cast<char>(power) + "\x18\x08";
}

std::string noteMessage(int status, int note, int velocity)
{
    return { static_cast<char>(status), static_cast<char>(note), static_cast<char>(velocity) };
}

/// `tempoChanges` tempo changes one tick apart at 1 µs per quarter note, then
/// 120 per minute and one note of a quarter note's length, a quarter note later.
std::string tempoMapFile(int tempoChanges)
{
    std::string events;
    for (int i = 0; i < tempoChanges; ++i)
        events += delta(i == 0 ? 0 : 1) + tempoEvent(1);
    events += delta(1) + tempoEvent(500000);
    events += delta(96) + noteMessage(0x90, 60, 100) + delta(96) + noteMessage(0x80, 60, 0);
    return midiFile(events);
}

// Each event's time comes from one search of the tempo map, not a walk of it:
// 100,000 changes took over a minute when every event walked the map.
TEST_F(SynthRenderTool, ALongTempoMapIsReadInLinearTime)
{
    const int changes = 100000;
    const std::string midi = dir.file("tempo.mid");
    std::ofstream(midi, std::ios::binary) << tempoMapFile(changes);
    const auto start = std::chrono::steady_clock::now();
    auto result = fixtures::ToolRun::run(TIDEWELL_SYNTHRENDER_PATH,
        { "--json", "--tail", "0", "--synthcell", synthcellProgram(), mdaBundle(), midi, dir.file("tempo.wav") },
        60000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_LT(seconds, 15.0);
    // The note ends 1 µs / 96 per tick of the map, plus half a second, after its start.
    const double end = changes * 1e-6 / 96 + 1.0;
    const auto blocks = static_cast<long long>(std::llround(end * 48000)) / 256 + 1;
    EXPECT_NE(result.out.find("\"blocks\":" + std::to_string(blocks) + ","), std::string::npos) << result.out;
}

// --tempo and --time-signature take what a transport holds and nothing else.
TEST_F(SynthRenderTool, ATempoOrTimeSignatureATransportCannotHoldIsRefused)
{
    const std::string tempoRange = "--tempo takes a tempo in BPM (quarter notes per minute), above 0 and at most "
                                   "10000, not ";
    const std::string signatureRange
        = "--time-signature takes N/D, N from 1 to 64 and D one of 1, 2, 4, 8, 16, 32 and 64, not ";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        { { "--tempo", "0" }, tempoRange + "0 (try --help)" },
        { { "--tempo", "-1" }, tempoRange + "-1" },
        { { "--tempo", "10001" }, tempoRange + "10001" },
        { { "--tempo", "slow" }, tempoRange + "slow" },
        { { "--tempo", "inf" }, tempoRange + "inf" },
        { { "--time-signature", "3/5" }, signatureRange + "3/5 (try --help)" },
        { { "--time-signature", "0/4" }, signatureRange + "0/4" },
        { { "--time-signature", "65/8" }, signatureRange + "65/8" },
        { { "--time-signature", "4/256" }, signatureRange + "4/256" },
        { { "--time-signature", "four/4" }, signatureRange + "four/4" },
        { { "--time-signature", "4:4" }, signatureRange + "4:4" },
    };
    const std::string out = dir.file("refused.wav");
    for (const auto& [options, text] : cases) {
        SCOPED_TRACE(text);
        std::vector<std::string> args = options;
        args.insert(args.end(), { "--synthcell", synthcellProgram(), mdaBundle(), phrase, out });
        auto result = runTool(args);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

/// 120 per minute in 3/4 and a note from the start; 60 per minute from
/// quarter note 2 (1 s), 6/8 from quarter note 3 (2 s); the note ends at
/// quarter note 4 (3 s).
std::string changingMapFile()
{
    return midiFile(delta(0) + tempoEvent(500000) + delta(0) + timeSignatureEvent(3, 2) + delta(0)
        + noteMessage(0x90, 60, 100) + delta(192) + tempoEvent(1000000) + delta(96) + timeSignatureEvent(6, 3)
        + delta(96) + noteMessage(0x80, 60, 0));
}

// The tempo map played is reported: the file's first tempo and time signature
// and the changes after them, or the constant ones given instead, the notes
// moved to a tempo given.
TEST_F(SynthRenderTool, TheTempoMapPlayedIsReported)
{
    const std::string midi = dir.file("changes.mid");
    std::ofstream(midi, std::ios::binary) << changingMapFile();
    struct Case {
        std::vector<std::string> options;
        std::string file;
        std::string report;
        long long blocks; ///< 0: not checked
    };
    // The note ends at 3 s, frame 144000 in block 562; at a constant 120 per
    // minute at 2 s, frame 96000 in block 375.
    const Case cases[] = {
        { {}, midi, R"("tempo":120,"tempo_changes":1,"time_signature":"3/4","time_signature_changes":1)", 563 },
        { { "--tempo", "120" }, midi,
            R"("tempo":120,"tempo_changes":0,"time_signature":"3/4","time_signature_changes":1)", 376 },
        { { "--time-signature", "5/4" }, midi,
            R"("tempo":120,"tempo_changes":1,"time_signature":"5/4","time_signature_changes":0)", 563 },
        { {}, phrase, R"("tempo":120,"tempo_changes":0,"time_signature":"4/4","time_signature_changes":0)", 0 },
        { { "--tempo", "92.5", "--time-signature", "7/8" }, phrase,
            R"("tempo":92.5,"tempo_changes":0,"time_signature":"7/8","time_signature_changes":0)", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        std::vector<std::string> args = c.options;
        args.insert(args.end(),
            { "--json", "--tail", "0", "--synthcell", synthcellProgram(), mdaBundle(), c.file, dir.file("map.wav") });
        auto result = runTool(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find(c.report), std::string::npos) << result.out;
        if (c.blocks != 0) {
            EXPECT_NE(result.out.find("\"blocks\":" + std::to_string(c.blocks) + ","), std::string::npos) << result.out;
        }
    }
    auto text = runTool({ "--tail", "0", "--synthcell", synthcellProgram(), mdaBundle(), midi, dir.file("text.wav") });
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("tempo: 120 BPM in 3/4, then 1 tempo change(s) and 1 time signature change(s)\n"),
        std::string::npos)
        << text.out;
}

namespace {

struct TimeLine {
    double position; ///< samples
    double tempo;
    double quarters;
    int flags;
};

/// The time records the test instrument traced, in order.
std::vector<TimeLine> tracedTimes(const std::string& trace)
{
    std::vector<TimeLine> times;
    for (std::size_t at = trace.find("time pos="); at != std::string::npos; at = trace.find("time pos=", at + 1)) {
        TimeLine line {};
        double rate = 0;
        if (std::sscanf(trace.c_str() + at, "time pos=%lf rate=%lf tempo=%lf ppq=%lf ns=%*f flags=%d", &line.position,
                &rate, &line.tempo, &line.quarters, &line.flags)
            == 5)
            times.push_back(line);
    }
    return times;
}

} // namespace

// The instrument is told each block's transport from the file's tempo map:
// the test instrument traces the time record of its first blocks, in which
// the tempo halves (frame 50 of 25-frame blocks), and a relaunched one traces
// its first blocks too, which go on from where the render resumed.
TEST_F(SynthRenderTool, TheInstrumentIsToldEachBlocksTransportAlsoAfterARelaunch)
{
    // 960 ticks per quarter note: 120 per minute for 2 ticks (50 frames), then
    // 60; the note sounds for a quarter note more.
    const std::string midi = dir.file("halving.mid");
    std::ofstream(midi, std::ios::binary) << midiFile(delta(0) + tempoEvent(500000) + delta(0)
            + noteMessage(0x90, 60, 100) + delta(2) + tempoEvent(1000000) + delta(960) + noteMessage(0x80, 60, 0),
        960);
    const std::string trace = dir.file("trace.txt");
    fixtures::setEnv("TIDEWELL_VST2_TRACE", trace);
    fixtures::setEnv("TP_FAULT_MARKER", dir.file("crashed.marker"));
    auto result = runTool({ "--recover", "1", "--block", "25", "--tail", "0", "--allow-missing", "--vst2",
        "--synthcell", synthcellProgram(),
        std::string(TIDEWELL_VST2_TEST_PLUGIN_DIR) + "/vst2-crash-after-50" + fixtures::kLibrarySuffix, midi,
        dir.file("halving.wav") });
    fixtures::unsetEnv("TIDEWELL_VST2_TRACE");
    fixtures::unsetEnv("TP_FAULT_MARKER");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_NE(result.err.find("relaunched (1 of 1)"), std::string::npos) << result.err;

    const std::vector<TimeLine> times = tracedTimes(fixtures::readText(trace));
    constexpr int kPlaying = 2; // kVstTransportPlaying
    bool slow = false;
    bool fast = false;
    bool resumed = false;
    for (const TimeLine& time : times) {
        SCOPED_TRACE(time.position);
        const bool before = time.position < 50;
        const double quarters = before ? time.position / 24000 : 2.0 / 960 + (time.position - 50) / 48000;
        EXPECT_EQ(time.tempo, before ? 120.0 : 60.0);
        EXPECT_NEAR(time.quarters, quarters, 1e-6);
        EXPECT_EQ(time.flags & kPlaying, kPlaying);
        fast = fast || before;
        slow = slow || !before;
        // The crash comes after 50 blocks, 1250 frames.
        resumed = resumed || time.position >= 1000;
    }
    EXPECT_TRUE(fast && slow) << "the tempo change is not among the traced blocks";
    EXPECT_TRUE(resumed) << "the relaunched instrument traced no block near where the render resumed";
}

// A bundle of several classes: the one synthcell loads is reported, and
// --class chooses another by name or id, also in a bundle without module info.
TEST_F(SynthRenderTool, AClassOfABundleIsChosenByNameOrId)
{
    auto render = [&](std::vector<std::string> args, const std::string& name) {
        const std::string out = dir.file(name + ".wav");
        args.insert(args.begin(), { "--json", "--bits", "32", "--tail", "0.2", "--synthcell", synthcellProgram() });
        args.insert(args.end(), { phrase, out });
        auto result = runTool(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return std::make_pair(result.out, floatSamples(out));
    };
    const auto [dx10Report, dx10] = render({ mdaBundle() }, "dx10");
    EXPECT_NE(
        dx10Report.find(R"("class_name":"mda DX10","class_id":"5653544D4441786D6461206478313000")"), std::string::npos)
        << dx10Report;

    const std::string pianoId = R"("class_name":"mda Piano","class_id":"5653544D4441706D6461207069616E6F")";
    const auto [pianoReport, piano] = render({ "--class", "mda Piano", mdaBundle() }, "piano");
    EXPECT_NE(pianoReport.find(pianoId), std::string::npos) << pianoReport;
    ASSERT_FALSE(piano.empty());
    EXPECT_NE(piano, dx10);
    EXPECT_EQ(render({ "--class", "5653544d4441706d6461207069616e6f", mdaBundle() }, "piano-by-id").second, piano);

    const std::filesystem::path bare = dir.path() / "mda-vst3.vst3";
    std::filesystem::copy(mdaBundle(), bare, std::filesystem::copy_options::recursive);
    std::filesystem::remove(bare / "Contents" / "Resources" / "moduleinfo.json");
    const auto [bareReport, bareSamples] = render({ "--class", "mda piano", bare.string() }, "bare");
    EXPECT_NE(bareReport.find(pianoId), std::string::npos) << bareReport;
    EXPECT_EQ(bareSamples, piano);
}

// A block takes 64 events; the rest move to the start of the next block,
// which the report counts, once per event, with one warning.
TEST_F(SynthRenderTool, EventsBeyondWhatABlockTakesAreCountedWithOneWarning)
{
    std::string events;
    for (int note = 0; note < 100; ++note)
        events += delta(0) + noteMessage(0x90, note, 100);
    for (int note = 0; note < 100; ++note)
        events += delta(note == 0 ? 96 : 0) + noteMessage(0x80, note, 0);
    const std::string midi = dir.file("chord.mid");
    std::ofstream(midi, std::ios::binary) << midiFile(events);
    auto result = runTool(
        { "--json", "--tail", "0", "--synthcell", synthcellProgram(), mdaBundle(), midi, dir.file("chord.wav") });
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("\"events\":200,"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\"events_late\":72,"), std::string::npos) << result.out;
    const std::string warning = "warning: more than 64 events in the block at 0.000 s";
    ASSERT_NE(result.err.find(warning), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("more than 64 events", result.err.find(warning) + warning.size()), std::string::npos)
        << "warned more than once: " << result.err;
}

// How the log names a child that a fault in plug-in code ended (synthcell
// has no crash filter, so a sanitizer build ends by the sanitizers' abort).
#ifdef _WIN32
const std::string kFaultEnd = "ended by exception 0xC0000005";
#else
const std::string kFaultEnd = "ended by signal " + std::to_string(fixtures::kUnfilteredFaultExit - 128);
#endif

namespace {

// Points the temporary folder of the processes this test starts elsewhere for
// the scope's length.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& folder)
    {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            previous.emplace_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
            fixtures::setEnv(name, folder);
        }
    }
    ~TemporaryFolder()
    {
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (previous[i])
                fixtures::setEnv(kNames[i], *previous[i]);
            else
                fixtures::unsetEnv(kNames[i]);
        }
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

private:
    static constexpr const char* kNames[] = { "TMPDIR", "TMP", "TEMP" };
    std::vector<std::optional<std::string>> previous;
};

} // namespace

// --recover: an instrument that crashes or hangs once is relaunched and the
// render goes on from the first block not written, with the notes held there
// struck again, so the output is the same as a render without the fault (the
// test instrument plays 0.1 left and 0.2 right while notes are held). Without
// relaunches left the render fails and writes nothing.
TEST_F(SynthRenderTool, RecoverRelaunchesSynthcellAndRendersOnWithTheHeldNotes)
{
    struct Case {
        const char* what;
        const char* plugin;
        bool once; ///< faults only in the first synthcell (the marker file)
        std::vector<std::string> recover;
        int code;
        int recoveries;
        std::string text;
    };
    const Case cases[] = {
        { "crash once", "vst2-crash-after-50", true, { "--recover", "1" }, 0, 1, "synthcell " + kFaultEnd + " at " },
        { "crash once without --recover", "vst2-crash-after-50", true, {}, 3, 0, "rendering stopped: " },
        { "crash every time", "vst2-crash-after-50", false, { "--recover", "2" }, 3, 2, "no relaunch left (2 made)" },
        { "hang once", "vst2-hang-after-50", true, { "--recover", "1" }, 0, 1, "synthcell stopped answering (" },
    };
    const std::string faultless = dir.file("faultless.marker");
    std::ofstream(faultless) << "";
    // A temporary folder of the test's own: other tests' renders keep their
    // state files in the shared one while they run.
    const std::filesystem::path temporary = dir.file("tmp");
    std::filesystem::create_directory(temporary);
    TemporaryFolder privateTemporary(temporary.string());
    auto render = [&](const Case& c, const std::string& marker, const std::string& out) {
        std::vector<std::string> args = c.recover;
        args.insert(args.end(),
            { "--json", "--bits", "32", "--tail", "0.5", "--allow-missing", "--vst2", "--synthcell", synthcellProgram(),
                std::string(TIDEWELL_VST2_TEST_PLUGIN_DIR) + "/" + c.plugin + fixtures::kLibrarySuffix, phrase, out });
        if (marker.empty())
            fixtures::unsetEnv("TP_FAULT_MARKER");
        else
            fixtures::setEnv("TP_FAULT_MARKER", marker);
        ToolResult result = runTool(args);
        fixtures::unsetEnv("TP_FAULT_MARKER");
        return result;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir.file(std::string(c.what) + ".wav");
        auto result = render(c, c.once ? dir.file(std::string(c.what) + ".marker") : std::string(), out);
        ASSERT_TRUE(result.exitCode.has_value()) << result.err;
        EXPECT_EQ(*result.exitCode, c.code) << result.err;
        EXPECT_NE(result.err.find(c.text), std::string::npos) << result.err;
        for (int i = 1; i <= c.recoveries; ++i) {
            const std::string relaunched = "relaunched (" + std::to_string(i) + " of " + c.recover.back() + ")";
            EXPECT_NE(result.err.find(relaunched), std::string::npos) << result.err;
        }
        EXPECT_TRUE(fixtures::filesStartingWith(dir.path(), std::string(c.what) + "_temp").empty());
        for (const std::string& name : fixtures::filesStartingWith(temporary, "synthrender-"))
            EXPECT_EQ(name.find("-state"), std::string::npos) << name << " was left behind";
        if (c.code != 0) {
            EXPECT_FALSE(std::filesystem::exists(out));
            continue;
        }
        EXPECT_NE(result.out.find("\"recoveries\":" + std::to_string(c.recoveries)), std::string::npos) << result.out;
        const std::string reference = dir.file(std::string(c.what) + "-reference.wav");
        ASSERT_EQ(render(c, faultless, reference).exitCode, 0);
        const std::vector<float> expected = floatSamples(reference);
        const std::vector<float> rendered = floatSamples(out);
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(rendered.size(), expected.size());
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            wrong += rendered[i] != expected[i] ? 1 : 0;
        EXPECT_EQ(wrong, 0u) << "samples that differ from the render without the fault";
        EXPECT_GT(std::ranges::count(expected, 0.2f), 1000) << "the notes did not sound";
    }
}

#ifndef _WIN32
// POSIX only: file size limits, tmpfs and the temporary folder's names.
// A disk that fills up just before the end of the file: the run fails with
// the path and the system's reason and leaves neither the file nor its
// temporary file; --make-phrase the same.
TEST_F(SynthRenderTool, AFullDiskFailsTheRunAndLeavesNoFile)
{
    const std::filesystem::path outputs = dir.path() / "outputs";
    std::filesystem::create_directory(outputs);
    const std::string wav = (outputs / "out.wav").string();
    const std::string mid = (outputs / "phrase.mid").string();
    struct Case {
        std::vector<std::string> args;
        std::string file;
    };
    const Case cases[] = {
        { { "--tail", "0", "--synthcell", synthcellProgram(), mdaBundle(), phrase, wav }, wav },
        { { "--json", "--tail", "0", "--synthcell", synthcellProgram(), mdaBundle(), phrase, wav }, wav },
        { { "--make-phrase", mid }, mid },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        ASSERT_EQ(runTool(c.args).exitCode, 0);
        const auto whole = std::filesystem::file_size(c.file);
        std::filesystem::remove(c.file);
        std::optional<fixtures::ToolRun> tool;
        {
            fixtures::FileSizeLimit limit(whole - 1);
            tool.emplace(TIDEWELL_SYNTHRENDER_PATH, c.args);
        }
        auto result = tool->finish(60000);
        EXPECT_EQ(result.exitCode, 4) << result.err;
        EXPECT_NE(result.err.find("cannot write " + c.file + ": File too large"), std::string::npos) << result.err;
        EXPECT_TRUE(std::filesystem::is_empty(outputs)) << fixtures::filesStartingWith(outputs, "").front();
        if (c.args.front() == "--json") {
            EXPECT_TRUE(result.out.starts_with("{\"error\":\"cannot write " + c.file)) << result.out;
        }
    }
}

// --save-state on a full disk: the state is not reported as saved and no
// file is left there, while the audio, written first, is kept.
TEST_F(SynthRenderTool, AStateFileOnAFullDiskIsNotReportedAsSaved)
{
    fixtures::FullDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string state = disk.file("state.preset");
    const std::string out = dir.file("out.wav");
    auto result = runTool({ "--json", "--bits", "32", "--tail", "0", "--save-state", state, "--synthcell",
        synthcellProgram(), mdaBundle(), phrase, out });
    EXPECT_EQ(result.exitCode, 4) << result.err;
    EXPECT_NE(result.err.find("cannot write " + state + ": No space left on device"), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.starts_with("{\"error\":\"cannot write " + state)) << result.out;
    EXPECT_TRUE(disk.otherFiles().empty()) << disk.otherFiles().front() << " was left on the full disk";
    EXPECT_FALSE(floatSamples(out).empty()) << "the rendered audio was thrown away";
}

// When synthcell fails, the tail of its temporary log is shown but the log,
// removed at the end, is not named.
TEST_F(SynthRenderTool, ARemovedLogIsNotNamed)
{
    fixtures::ToolRun tool(TIDEWELL_SYNTHRENDER_PATH,
        { "--allow-missing", "--vst2", "--synthcell", synthcellProgram(),
            std::string(TIDEWELL_VST2_TEST_PLUGIN_DIR) + "/vst2-hang-after-50" + fixtures::kLibrarySuffix, phrase,
            dir.file("hung.wav") });
    ASSERT_TRUE(tool.started());
    const std::string stem = "synthrender-" + std::to_string(tool.pid()) + "-";
    auto result = tool.finish(60000);
    EXPECT_EQ(result.exitCode, 3) << result.err;
    EXPECT_NE(result.err.find("last lines of synthcell's log (--log FILE keeps the whole log):"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find(stem), std::string::npos) << "a removed log is named: " << result.err;
    EXPECT_TRUE(fixtures::filesStartingWith(std::filesystem::temp_directory_path(), stem).empty());
}
#endif

} // namespace
