// The fxrender tool, run as a program on real plug-ins: what it refuses, the
// sample format it writes, and what an interrupt leaves behind.
#include "AgainPreset.h"
#ifndef _WIN32
#include "FullDisk.h"
#endif
#include "PortableEnv.h"
#include "TestEnvironment.h"
#include "ToolRun.h"
#include "common/Base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

namespace fs = std::filesystem;
using fixtures::ToolRun;

// What readWav() could find in a file. Format 0 with no data means that the file was too short,
// was no RIFF/WAVE file, or had no usable chunks.
struct WavData {
    int format = 0; ///< 1 integer PCM, 3 floating point
    int bits = 0;
    std::string data;
};

// Walks the chunks of a WAV file by their sizes, so chunks of other kinds before or between "fmt "
// and "data" do no harm. It reports no error: a caller sees a bad file as default values.
WavData readWav(const std::string& path)
{
    const std::string file = fixtures::readText(path);
    WavData wav;
    // The header is 12 bytes: "RIFF", a 4-byte size that is not looked at here, and "WAVE". The
    // length test comes first, since compare() throws when it is given a position past the end.
    if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WAVE") != 0)
        return wav;
    // A chunk needs its full 8-byte head, a 4-byte name and a 4-byte size, to be looked at; fewer
    // bytes left over at the end are ignored.
    for (std::size_t at = 12; at + 8 <= file.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, file.data() + at + 4, 4);
        // The size comes from the file, so it is cut to what is really there. The view points into
        // `file`, which is why the data chunk is copied into `wav` further down.
        const std::string_view body(file.data() + at + 8, std::min<std::size_t>(size, file.size() - at - 8));
        if (file.compare(at, 4, "fmt ") == 0 && body.size() >= 16) {
            std::uint16_t tag = 0;
            std::uint16_t bits = 0;
            std::memcpy(&tag, body.data(), 2);
            std::memcpy(&bits, body.data() + 14, 2);
            // Tag 0xfffe is the extensible format, where the real code opens the sub-format GUID
            // at offset 24 of the chunk. Its low byte is enough to tell 1 from 3. A 16-byte chunk
            // has no such field and keeps its plain tag.
            wav.format = tag == 0xfffe && body.size() >= 26 ? static_cast<unsigned char>(body[24]) : tag;
            wav.bits = bits;
        } else if (file.compare(at, 4, "data") == 0)
            wav.data = std::string(body);
        // Chunks start on even offsets, and the pad byte is not part of the stored size: a chunk
        // of size 5 takes 8 + 5 + 1 = 14 bytes. Without the pad the walk would read the next name
        // one byte early.
        at += 8 + size + (size & 1);
    }
    return wav;
}

/// `text` as it stands inside a JSON string.
std::string inJson(std::string text)
{
    for (std::size_t at = 0; (at = text.find('\\', at)) != std::string::npos; at += 2)
        text.insert(at, 1, '\\');
    return text;
}

// The data bytes as 32-bit floats, channels still interleaved. The format is not checked, so the
// file must hold 32-bit float samples; up to three bytes after the last whole sample are dropped.
std::vector<float> floatsOf(const WavData& wav)
{
    std::vector<float> samples(wav.data.size() / 4);
    std::memcpy(samples.data(), wav.data.data(), samples.size() * 4);
    return samples;
}

/// A stereo 48 kHz WAV file of format `tag` (1 integer, 3 floating point)
/// holding `data`, whose header claims `claimed` bytes of it.
void writeWav(const std::string& path, int tag, int bits, const std::string& data, std::uint32_t claimed)
{
    auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    const auto frameBytes = static_cast<std::uint16_t>(2 * bits / 8);
    std::ofstream file(path, std::ios::binary);
    file << "RIFF" << u32(std::max(claimed, 36 + claimed)) << "WAVE"
         << "fmt " << u32(16) << u16(static_cast<std::uint16_t>(tag)) << u16(2) << u32(48000) << u32(48000 * frameBytes)
         << u16(frameBytes) << u16(static_cast<std::uint16_t>(bits)) << "data" << u32(claimed) << data;
}

/// A stereo 16-bit 48 kHz AIFF file of `frames` frames whose header claims `claimed`.
void writeAiff(const std::string& path, int frames, std::uint32_t claimed)
{
    auto be32 = [](std::uint32_t v) { return std::string { char(v >> 24), char(v >> 16), char(v >> 8), char(v) }; };
    const std::string rate48k = { '\x40', '\x0e', '\xbb', '\x80', 0, 0, 0, 0, 0, 0 }; // 80-bit extended
    std::ofstream file(path, std::ios::binary);
    file << "FORM" << be32(46 + claimed * 4) << "AIFF"
         << "COMM" << be32(18) << std::string { 0, 2 } << be32(claimed) << std::string { 0, 16 } << rate48k << "SSND"
         << be32(8 + claimed * 4) << be32(0) << be32(0) << std::string(frames * 4, '\x11');
}

/// A stereo 32-bit float WAV file of `samples` (interleaved).
void writeFloatWav(const std::string& path, const std::vector<float>& samples)
{
    const std::string data(reinterpret_cast<const char*>(samples.data()), samples.size() * 4);
    writeWav(path, 3, 32, data, static_cast<std::uint32_t>(data.size()));
}

/// 0.1 s of a stereo sine wave that peaks at +6 dBFS, as a float WAV file at
/// `path`; its samples (interleaved).
std::vector<float> writeLoudInput(const std::string& path)
{
    std::vector<float> loud;
    // 4800 frames at 48000 Hz are the 0.1 s. The right channel is the left one inverted, so the
    // two differ wherever the wave is not zero, and swapped or merged channels would show in a
    // comparison.
    for (float s : fixtures::sineWave(4800, 441.0, 48000.0, 2.0f))
        loud.insert(loud.end(), { s, -s });
    writeFloatWav(path, loud);
    return loud;
}

/// The SDK sample bundle `name`.vst3 when it holds its library; empty when
/// it does not (the SDK's build makes every sample's bundle folders first).
std::string builtSdkPlugin(const std::string& name)
{
    const std::string bundle = fixtures::sdkPlugin(name + ".vst3");
#ifdef _WIN32
    const fs::path library = fs::path(bundle) / "Contents" / "x86_64-win" / (name + ".vst3");
#else
    const fs::path library = fs::path(bundle) / "Contents" / "x86_64-linux" / (name + ".so");
#endif
    return !bundle.empty() && fs::exists(library) ? bundle : std::string();
}

// Gives each test its own folder with a fresh input file made by the tool itself. A failed
// assertion or a skip in SetUp() keeps the test body from running.
class FxRenderTool : public testing::Test {
protected:
    void SetUp() override
    {
        if (again.empty())
            GTEST_SKIP() << "again.vst3 not built; run scripts/build-sdk-plugins";
        ASSERT_EQ(fxrender({ "--make-test-signal", input, "1" }).exitCode, 0);
        // Kept so that a test can show later that the tool left its input as it was.
        inputBytes = fixtures::readText(input);
    }

    // Runs the tool to its end with the test build's rackrunner put ahead of the given arguments.
    // Tests that need the process id, or must act while the tool runs, create a ToolRun themselves
    // and have to pass --rackrunner too.
    ToolRun::Result fxrender(std::vector<std::string> args)
    {
        args.insert(args.begin(), { "--rackrunner", TIDEWELL_RACKRUNNER_PATH });
        return ToolRun::run(TIDEWELL_FXRENDER_PATH, args);
    }

    fixtures::TempHome home; // the bridge's description cache stays private
    // Must stay above `input`: members are initialised in the order of declaration, and the
    // input's path is made from this folder.
    fixtures::TempDir dir;
    const std::string input = dir.file("in.wav");
    std::string inputBytes;
    const std::string again = fixtures::sdkPlugin("again.vst3");
};

TEST_F(FxRenderTool, RefusesToReportAWrongResultAsSuccess)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string output;
        int code;
        std::string text;
        bool written;
    };
    const std::string out = dir.file("out.wav");
    const std::string instrument = fixtures::sdkPlugin("noteexpressionsynth.vst3");
    const std::string vst2 = "/usr/lib/vst/ZamComp-vst.so";
    fs::create_symlink(input, dir.file("link.wav"));
    fs::create_hard_link(input, dir.file("hard.wav"));
    std::ofstream(dir.file("take.wav")) << "MThd\0\0\0\6";
    const std::string job = dir.file("job.json");
    std::ofstream(job) << R"({"fx_chain":[{"type":"vst3","path":")" << again << R"(","preset_b64":"no*base64"}]})";
    // An instrument whose bundle has no module info: only loading it tells its kind.
    const std::string bareInstrument = dir.file("noteexpressionsynth.vst3");
    fs::copy(instrument, bareInstrument, fs::copy_options::recursive);
    fs::remove(fs::path(bareInstrument) / "Contents" / "Resources" / "moduleinfo.json");
    const std::string mda = fixtures::sdkPlugin("mda-vst3.vst3");
    const std::string misspelt = dir.file("misspelt.json");
    std::ofstream(misspelt) << R"({"fx_chian":[{"type":"vst3","path":")" << again << R"("}]})";
    const std::string emptyChain = dir.file("empty.json");
    std::ofstream(emptyChain) << R"({"sample_rate":48000,"fx_chain":[]})";
    const std::string noFolder = dir.file("no/out.wav");
    const std::string mp3 = dir.file("out.mp3");
    const Case cases[] = {
        { "missing plug-in", { input, out, dir.file("missing.vst3") }, out, 5, "slot 0: no VST3 plug-in found", false },
        { "not a plug-in", { input, out, "/etc/passwd" }, out, 5, "slot 0: no VST3 plug-in found", false },
        { "a folder", { input, out, dir.path().string() }, out, 5, "slot 0: no VST3 plug-in found", false },
        { "a VST2 library", { input, out, vst2 }, out, 5, "slot 0: no VST3 plug-in found", false },
        { "an instrument", { input, out, instrument }, out, 5, "slot 0: " + instrument + " is an instrument", false },
        { "an instrument without module info", { input, out, bareInstrument }, out, 5,
            "slot 0: " + bareInstrument + " is an instrument", false },
        { "an instrument without module info, allowed", { "--allow-missing", input, out, bareInstrument }, out, 0,
            "warning: slot 0: " + bareInstrument + " is an instrument", true },
        { "an instrument class", { "--class", "0=mda DX10", input, out, mda }, out, 5,
            "is an instrument, not an effect: its class mda DX10 (class 5653544D4441786D6461206478313000)", false },
        { "no such class", { "--class", "0=mda Nothing", input, out, mda }, out, 5,
            "slot 0: no class \"mda Nothing\" in " + mda, false },
        // Allowed, it is rackrunner's own slot line that tells.
        { "no such class, allowed", { "--allow-missing", "--class", "0=mda Nothing", input, out, mda }, out, 0,
            "warning: slot 0: no class \"mda Nothing\" in " + mda, true },
        { "--class of no slot", { "--class", "1=mda Delay", input, out, mda }, out, 1, "--class names slot 1", false },
        { "second slot", { input, out, again, "/etc/passwd" }, out, 5, "slot 1: no VST3 plug-in found", false },
        { "allowed", { "--allow-missing", input, out, "/etc/passwd" }, out, 0, "warning: slot 0", true },
        { "bad preset", { "--preset", "0=not*base64", input, out, again }, out, 1, "not Base64", false },
        { "bad preset in the job", { "--job", job, input, out }, out, 2, "slot 0 is not Base64", false },
        { "job without fx_chain", { "--job", misspelt, input, out }, out, 2, "names no effect chain", false },
        { "job with an empty chain", { "--job", emptyChain, input, out }, out, 2, "has an empty effect chain", false },
        { "--preset of no slot", { "--preset", "5=AAAA", input, out, again }, out, 1, "chain of 1 (try --help)",
            false },
        { "--bypass of no slot", { "--bypass", "7", input, out, again }, out, 1, "chain of 1 (try --help)", false },
        { "output folder missing", { input, noFolder, again }, noFolder, 4,
            "cannot write " + noFolder + ": the folder " + dir.file("no") + " does not exist", false },
        { "output named .mp3", { input, mp3, again }, mp3, 0, "warning: " + mp3 + " is written as a WAV file", true },
        { "output is input", { input, input, again }, input, 4, "is the input", true },
        { "through a symlink", { input, dir.file("link.wav"), again }, input, 4, "is the input", true },
        { "through a hard link", { input, dir.file("hard.wav"), again }, input, 4, "is the input", true },
        { "named .mid", { input, dir.file("song.MID"), again }, dir.file("song.MID"), 4, "is a MIDI file", false },
        { "MIDI inside", { input, dir.file("take.wav"), again }, dir.file("take.wav"), 4, "is a MIDI file", true },
        { "'-' as output", { input, "-", again }, dir.file("-"), 1, "'-' is not supported", false },
        { "negative --recover", { "--recover", "-1", input, out, again }, out, 1, "--recover takes", false },
        { "--recover not a number", { "--recover", "2x", input, out, again }, out, 1, "--recover takes", false },
        { "-h", { "-h" }, out, 0, "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::ranges::find(c.args, vst2) != c.args.end() && !fs::exists(vst2))
            continue;
        fs::remove(out);
        const std::string before = fixtures::readText(c.output);
        auto result = fxrender(c.args);
        ASSERT_TRUE(result.exitCode.has_value());
        EXPECT_EQ(*result.exitCode, c.code) << result.err;
        EXPECT_NE(result.err.find(c.text), std::string::npos) << result.err;
        EXPECT_EQ(fs::exists(c.output), c.written);
        if (c.code != 0 && c.written) {
            EXPECT_EQ(fixtures::readText(c.output), before) << "the refused output was changed";
        }
        EXPECT_EQ(fixtures::readText(input), inputBytes);
    }
}

// A bundle of several classes: the one used is reported, and the command line
// or the job's "class" chooses another, by name or id, to the same effect.
TEST_F(FxRenderTool, AClassOfABundleIsChosenByNameOrIdOnTheCommandLineOrInTheJob)
{
    const std::string mda = fixtures::sdkPlugin("mda-vst3.vst3");
    if (!fs::exists(mda))
        GTEST_SKIP() << "mda-vst3.vst3 not built";
    auto render = [&](std::vector<std::string> args, const std::string& name, bool withPlugin = true) {
        const std::string out = dir.file(name + ".wav");
        args.insert(args.begin(), { "--json", "--bits", "32" });
        args.insert(args.end(), { input, out });
        if (withPlugin)
            args.push_back(mda);
        auto result = fxrender(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return std::make_pair(result.out, readWav(out).data);
    };
    const auto [firstReport, first] = render({}, "first");
    EXPECT_NE(firstReport.find(R"("class_name":"mda Ambience","class_id":"AF799E3AC94B444AB5B24FD5D3E3F9E4")"),
        std::string::npos)
        << firstReport;

    const std::string saved = dir.file("saved.json");
    const auto [byNameReport, byName] = render({ "--class", "0=mda delay", "--save-state", saved }, "by-name");
    EXPECT_NE(byNameReport.find(R"("class_name":"mda Delay","class_id":"5653546D6461796D64612064656C6179")"),
        std::string::npos)
        << byNameReport;
    EXPECT_NE(byName, first);
    EXPECT_NE(fixtures::readText(saved).find(R"("class": "mda delay")"), std::string::npos)
        << fixtures::readText(saved);

    EXPECT_EQ(render({ "--class", "0=5653546d6461796d64612064656c6179" }, "by-id").second, byName);
    const std::string job = dir.file("class.json");
    std::string mdaInJson = mda; // a Windows path's backslashes escaped
    for (std::size_t at = mdaInJson.find('\\'); at != std::string::npos; at = mdaInJson.find('\\', at + 2))
        mdaInJson.insert(at, 1, '\\');
    std::ofstream(job) << R"({"fx_chain":[{"type":"vst3","path":")" << mdaInJson << R"(","class":"mda Delay"}]})";
    EXPECT_EQ(render({ "--job", job }, "by-job", false).second, byName);
}

TEST_F(FxRenderTool, AFloatInputAboveFullScaleIsKeptOrItsClippingReported)
{
    const std::string loudPath = dir.file("loud.wav");
    const std::vector<float> loud = writeLoudInput(loudPath);
    const auto above = std::ranges::count_if(loud, [](float s) { return std::fabs(s) > 1.0f; });

    auto kept = fxrender({ loudPath, dir.file("kept.wav") });
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    const WavData keptWav = readWav(dir.file("kept.wav"));
    EXPECT_EQ(keptWav.format, 3);
    EXPECT_EQ(floatsOf(keptWav), loud);
    EXPECT_EQ(kept.err.find("clipped"), std::string::npos) << kept.err;

    auto clipped = fxrender({ "--bits", "24", loudPath, dir.file("clipped.wav") });
    ASSERT_EQ(clipped.exitCode, 0) << clipped.err;
    EXPECT_NE(clipped.err.find(std::to_string(above) + " samples clipped in the 24-bit output"), std::string::npos)
        << clipped.err;
}

#ifndef _WIN32
// POSIX only: a signal to the tool alone, and the block's name under /dev/shm.
TEST_F(FxRenderTool, CtrlCStopsTheBridgeAndLeavesNothingBehind)
{
    const std::string longInput = dir.file("long.wav");
    ASSERT_EQ(fxrender({ "--make-test-signal", longInput, "60" }).exitCode, 0);
    const fs::path outputs = dir.path() / "out";
    fs::create_directory(outputs);

    ToolRun tool(TIDEWELL_FXRENDER_PATH,
        { "--rackrunner", TIDEWELL_RACKRUNNER_PATH, "--block", "32", "--tail", "3600", longInput,
            (outputs / "out.wav").string(), again });
    // An hour of tail keeps even a render hundreds of times faster than real
    // time going for seconds after the partial output is seen to grow.
    ASSERT_TRUE(tool.started());
    const std::string stem = "fxrender-" + std::to_string(tool.pid()) + "-";
    const std::string shm = "tidewell-fx-" + std::to_string(tool.pid()) + "-";
    std::vector<std::uint32_t> bridge;
    // Mid-render: the bridge runs and the partial output has grown.
    ASSERT_TRUE(tool.waitUntil(
        [&] {
            bridge = fixtures::childrenOf(tool.pid());
            auto partial = fixtures::filesStartingWith(outputs, "out_temp");
            std::error_code error;
            return !bridge.empty() && partial.size() == 1 && fs::file_size(outputs / partial[0], error) > 1'000'000;
        },
        30000));
    ASSERT_FALSE(fixtures::filesStartingWith("/dev/shm", shm).empty());
    EXPECT_EQ(fixtures::filesStartingWith(fs::temp_directory_path(), stem).size(), 2u);

    tool.sendSignal(SIGINT);
    auto result = tool.finish(15000);
    EXPECT_EQ(result.exitCode, 130) << result.err;
    EXPECT_NE(result.err.find("interrupted"), std::string::npos) << result.err;
    EXPECT_TRUE(fs::is_empty(outputs)) << fixtures::filesStartingWith(outputs, "").front();
    EXPECT_TRUE(fixtures::filesStartingWith("/dev/shm", shm).empty());
    EXPECT_TRUE(fixtures::filesStartingWith(fs::temp_directory_path(), stem).empty());
    for (std::uint32_t pid : bridge)
        EXPECT_FALSE(fixtures::processExists(pid)) << "rackrunner " << pid << " still runs";
}
#endif

// With --json the whole of standard output is one JSON object: the slots with
// their status and latency, and the levels of what was written.
TEST_F(FxRenderTool, JsonReportIsTheWholeOutput)
{
    const std::string loudPath = dir.file("loud.wav");
    // The call writes the file as well as returning its samples, so it has to come before the
    // render.
    const auto above = std::ranges::count_if(writeLoudInput(loudPath), [](float s) { return std::fabs(s) > 1.0f; });
    // The plug-in gets no preset here. The clipped count can equal the input's because its default
    // gain leaves the level as it is.
    auto result = fxrender({ "--json", "--bits", "16", loudPath, dir.file("out.wav"), again });
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(fixtures::isOneJsonObjectLine(result.out)) << result.out;
    // Progress goes to the error stream, which is no terminal here: plain lines, the last at the end.
    EXPECT_NE(result.err.find("progress 100.0%  "), std::string::npos) << result.err;
    for (const std::string& field : { std::string("\"status\":\"loaded\""), std::string("\"total_latency\":0"),
             "\"clipped_samples\":" + std::to_string(above), std::string("\"sample_rate\":48000") })
        EXPECT_NE(result.out.find(field), std::string::npos) << field << " in " << result.out;
}

// --tempo and --time-signature take what a transport holds and nothing
// else; --json reports the tempo and time signature the chain was told.
TEST_F(FxRenderTool, TheTempoAndTimeSignatureAreCheckedAndReported)
{
    struct Case {
        std::vector<std::string> options;
        int code;
        std::string text; ///< in the report, or in the refusal
    };
    const std::string tempoRange = "--tempo takes a tempo in BPM (quarter notes per minute), above 0 and at most "
                                   "10000, not ";
    const std::string signatureRange
        = "--time-signature takes N/D, N from 1 to 64 and D one of 1, 2, 4, 8, 16, 32 and 64, not ";
    const Case cases[] = {
        { {}, 0, R"("block_size":256,"tempo":120,"time_signature":"4/4",)" },
        { { "--tempo", "92.5", "--time-signature", "7/8" }, 0, R"("tempo":92.5,"time_signature":"7/8")" },
        { { "--tempo", "10000", "--time-signature", "64/64" }, 0, R"("tempo":10000,"time_signature":"64/64")" },
        { { "--tempo", "0.5", "--time-signature", "1/1" }, 0, R"("tempo":0.5,"time_signature":"1/1")" },
        { { "--tempo", "0" }, 1, tempoRange + "0 (try --help)" },
        { { "--tempo", "-120" }, 1, tempoRange + "-120" },
        { { "--tempo", "10000.5" }, 1, tempoRange + "10000.5" },
        { { "--tempo", "fast" }, 1, tempoRange + "fast" },
        { { "--tempo", "120bpm" }, 1, tempoRange + "120bpm" },
        { { "--tempo", "inf" }, 1, tempoRange + "inf" },
        { { "--tempo", "nan" }, 1, tempoRange + "nan" },
        { { "--time-signature", "4" }, 1, signatureRange + "4 (try --help)" },
        { { "--time-signature", "0/4" }, 1, signatureRange + "0/4" },
        { { "--time-signature", "65/4" }, 1, signatureRange + "65/4" },
        { { "--time-signature", "3/6" }, 1, signatureRange + "3/6" },
        { { "--time-signature", "4/0" }, 1, signatureRange + "4/0" },
        { { "--time-signature", "4/128" }, 1, signatureRange + "4/128" },
        { { "--time-signature", "4/-4" }, 1, signatureRange + "4/-4" },
        { { "--time-signature", "4/4/4" }, 1, signatureRange + "4/4/4" },
        { { "--time-signature", "/4" }, 1, signatureRange + "/4" },
    };
    const std::string out = dir.file("tempo.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fs::remove(out);
        std::vector<std::string> args = c.options;
        args.insert(args.begin(), "--json");
        args.insert(args.end(), { input, out, again });
        auto result = fxrender(args);
        ASSERT_TRUE(result.exitCode.has_value());
        EXPECT_EQ(*result.exitCode, c.code) << result.err;
        EXPECT_TRUE(fixtures::isOneJsonObjectLine(result.out)) << result.out;
        EXPECT_NE((c.code == 0 ? result.out : result.err).find(c.text), std::string::npos) << result.out << result.err;
        EXPECT_EQ(fs::exists(out), c.code == 0);
    }
    auto missing = fxrender({ input, out, again, "--tempo" });
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("--tempo needs a value"), std::string::npos) << missing.err;
}

// A tempo-synced effect follows the tempo given: the SDK's syncdelay echoes
// the input a whole note later (its default), 2 s at 120 per minute (also
// without --tempo), 1 s at 240, 4 s at 60.
TEST_F(FxRenderTool, ATempoSyncedEffectFollowsTheTempoGiven)
{
    const std::string syncdelay = builtSdkPlugin("syncdelay");
    if (syncdelay.empty())
        GTEST_SKIP() << "syncdelay.vst3 not built; run scripts/build-sdk-plugins";
    std::vector<float> click(4800 * 2, 0.0f);
    click[0] = click[1] = 1.0f;
    const std::string clickPath = dir.file("click.wav");
    writeFloatWav(clickPath, click);
    struct Case {
        std::vector<std::string> tempo;
        std::size_t echo; ///< the frame
    };
    const Case cases[] = { { {}, 96000 }, { { "--tempo", "240" }, 48000 }, { { "--tempo", "60" }, 192000 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.echo);
        const std::string out = dir.file("echo-" + std::to_string(c.echo) + ".wav");
        std::vector<std::string> args = c.tempo;
        args.insert(args.end(), { "--bits", "32", "--tail", "4.5", clickPath, out, syncdelay });
        auto result = fxrender(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::vector<float> rendered = floatsOf(readWav(out));
        std::size_t first = 0;
        while (2 * first < rendered.size() && std::fabs(rendered[2 * first]) < 0.5f)
            ++first;
        EXPECT_EQ(first, c.echo) << "the first frame of the echo";
    }
}

// A plug-in given by its name is looked up in the plug-in folders.
TEST_F(FxRenderTool, APluginGivenByNameIsFoundInThePluginFolders)
{
    if (!std::filesystem::exists("/usr/lib/vst3/ZaMaximX2.vst3"))
        GTEST_SKIP() << "zam-plugins are not installed";
    // The name is in lower case while the file is ZaMaximX2.vst3, so the lookup must ignore case.
    // The JSON report shows which path it settled on.
    auto result = fxrender({ "--json", input, dir.file("named.wav"), "zamaximx2" });
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("\"path\":\"/usr/lib/vst3/ZaMaximX2.vst3\""), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\"total_latency\":480"), std::string::npos) << result.out;
    // A name found nowhere ends like a path without a plug-in, with exit code 5.
    auto unknown = fxrender({ input, dir.file("unknown.wav"), "NoSuchPluginAnywhere" });
    EXPECT_EQ(unknown.exitCode, 5) << unknown.err;
}

// --save-state writes the chain as a job with each slot's state, which
// renders the same again; a path that cannot be written is refused first.
TEST_F(FxRenderTool, SavedStatesMakeAJobThatRendersTheSameAgain)
{
    const std::string saved = dir.file("chain.json");
    ToolRun saving(TIDEWELL_FXRENDER_PATH,
        { "--rackrunner", TIDEWELL_RACKRUNNER_PATH, "--save-state", saved, input, dir.file("first.wav"), again });
    ASSERT_TRUE(saving.started());
    const std::string stem = "fxrender-" + std::to_string(saving.pid()) + "-";
    auto first = saving.finish(120000);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // The capture file went with the job and the log.
    const auto left = fixtures::filesStartingWith(fs::temp_directory_path(), stem);
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_NE(first.out.find("wrote " + saved + " (1 slot state(s))"), std::string::npos) << first.out;
    const std::string job = fixtures::readText(saved);
    ASSERT_NE(job.find("\"preset_b64\": \""), std::string::npos) << job;
    EXPECT_EQ(job.find("\"preset_b64\": \"\""), std::string::npos) << "a slot was saved without its state: " << job;

    auto second = fxrender({ "--job", saved, input, dir.file("second.wav") });
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(fixtures::readText(dir.file("second.wav")), fixtures::readText(dir.file("first.wav")));

    auto refused
        = fxrender({ "--save-state", dir.file("no/such/folder/chain.json"), input, dir.file("third.wav"), again });
    EXPECT_EQ(refused.exitCode, 4) << refused.err;
    EXPECT_NE(refused.err.find("the folder " + dir.file("no/such/folder") + " does not exist"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("third.wav")));
}

// An offline render tells the plug-ins so: the last processing set-up they
// get is kOffline (2), where a real-time engine's is kRealtime (0).
TEST_F(FxRenderTool, PluginsAreToldTheRenderIsOffline)
{
    const std::string plugin = std::string(TIDEWELL_VST3_TEST_PLUGIN_DIR) + "/vst3-hang-state.vst3";
    const std::string log = dir.file("bridge.log");
    auto result = fxrender({ "--log", log, input, dir.file("offline.wav"), plugin });
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string text = fixtures::readText(log);
    // A plug-in may be set up more than once, and the last mode is the one it renders with, hence
    // the search from the end.
    const auto last = text.rfind("setupProcessing mode=");
    ASSERT_NE(last, std::string::npos) << text;
    // The text up to the equals sign is 21 characters long, so 22 take in the one digit of the
    // mode. The assertion above matters here: substr() throws when it starts at npos.
    EXPECT_EQ(text.substr(last, 22), "setupProcessing mode=2") << text;
    EXPECT_NE(text.find("[JuceFxLoop] offline render"), std::string::npos) << text;
}

// How the log names a child that a fault in plug-in code ended.
#ifdef _WIN32
const std::string kFaultEnd = "ended by exception 0xC0000005";
#else
// Signal 11 is SIGSEGV, the counterpart of the access violation code on Windows.
const std::string kFaultEnd = "ended by signal 11";
#endif

// --recover: a render whose plug-in crashes or hangs once relaunches
// rackrunner with the same job and renders on from the first frame not
// written, so the whole output is still again's gain (0.5, from the preset)
// applied to the input; without relaunches left it fails and writes nothing.
TEST_F(FxRenderTool, RecoverRelaunchesRackrunnerAndRendersOnFromTheLastGoodFrame)
{
    // `recover` holds the --recover option with its number, or nothing. `recoveries` is how many
    // relaunches the run must report, also when it fails in the end.
    struct Case {
        const char* what;
        const char* plugin;
        bool once; ///< faults only in the first rackrunner (the marker file)
        std::vector<std::string> recover;
        int code;
        int recoveries;
        std::string text;
    };
    // With --recover 2 and a fault in every run, the first rackrunner and both relaunched ones
    // fail, so two relaunches are reported before the exit code 3.
    const Case cases[] = {
        { "crash once", "vst3-crash-after-50", true, { "--recover", "1" }, 0, 1, "rackrunner " + kFaultEnd + " at " },
        { "crash once without --recover", "vst3-crash-after-50", true, {}, 3, 0, "rackrunner" },
        { "crash every time", "vst3-crash-after-50", false, { "--recover", "2" }, 3, 2, "no relaunch left (2 made)" },
        { "hang once", "vst3-hang-after-50", true, { "--recover", "1" }, 0, 1, "rackrunner stopped answering (" },
    };
    // 4 s of a sine: enough blocks for the fault however the bridge groups them.
    constexpr int kFrames = 4 * 48000;
    std::vector<float> sine;
    for (float s : fixtures::sineWave(kFrames, 441.0, 48000.0, 0.5f))
        sine.insert(sine.end(), { s, -s });
    const std::string sineInput = dir.file("sine.wav");
    writeFloatWav(sineInput, sine);
    // The number before the equals sign is the slot: the gain goes to again, first in the chain,
    // and not to the faulting plug-in behind it.
    const std::string preset = "0=" + base64Encode(fixtures::againPreset(0.5f));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One marker per row. A marker left by an earlier row would keep the plug-in from faulting
        // at all.
        const std::string marker = dir.file(std::string(c.what) + ".marker");
        if (c.once)
            fixtures::setEnv("TP_FAULT_MARKER", marker);
        else
            fixtures::unsetEnv("TP_FAULT_MARKER");
        const std::string out = dir.file(std::string(c.what) + ".wav");
        std::vector<std::string> args = c.recover;
        // A failed render keeps the log; here it stays with the test's files.
        args.insert(args.end(),
            { "--log", dir.file(std::string(c.what) + ".log"), "--json", "--bits", "32", "--preset", preset, sineInput,
                out, again, std::string(TIDEWELL_VST3_TEST_PLUGIN_DIR) + "/" + c.plugin + ".vst3" });
        auto result = fxrender(args);
        // Cleared before the assertions, since a failing one leaves the test at once and would
        // pass the variable on to later tests.
        fixtures::unsetEnv("TP_FAULT_MARKER");
        ASSERT_TRUE(result.exitCode.has_value());
        EXPECT_EQ(*result.exitCode, c.code) << result.err;
        EXPECT_NE(result.err.find(c.text), std::string::npos) << result.err;
        for (int i = 1; i <= c.recoveries; ++i) {
            // For --recover 2 this looks for "relaunched (1 of 2)" and then "relaunched (2 of 2)".
            // Rows without the option expect no recoveries, so back() is not reached on an empty
            // list.
            const std::string relaunched = "relaunched (" + std::to_string(i) + " of " + c.recover.back() + ")";
            EXPECT_NE(result.err.find(relaunched), std::string::npos) << result.err;
        }
        // A failed render must leave neither the output nor its partial file; the checks after
        // this block are for successful renders.
        if (c.code != 0) {
            EXPECT_FALSE(fs::exists(out));
            EXPECT_TRUE(fixtures::filesStartingWith(dir.path(), std::string(c.what) + "_temp").empty());
            continue;
        }
        EXPECT_NE(result.out.find("\"recoveries\":" + std::to_string(c.recoveries)), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("\"recovered_from\":[{\"frame\":"), std::string::npos) << result.out;
        const std::vector<float> rendered = floatsOf(readWav(out));
        // Frames lost or written twice at the relaunch would change the length. The comparison
        // below also indexes both lists with one counter, so it needs equal sizes.
        ASSERT_EQ(rendered.size(), sine.size());
        std::size_t wrong = 0;
        // Half the input moves by up to about 0.014 from one frame to the next, so resuming a
        // single frame off would far exceed the tolerance of 0.000001. Counting gives one failure
        // message instead of up to 384000.
        for (std::size_t i = 0; i < sine.size(); ++i)
            wrong += std::fabs(rendered[i] - 0.5f * sine[i]) > 1e-6f ? 1 : 0;
        EXPECT_EQ(wrong, 0u) << "samples that are not half the input";
    }
}

// An input is read as what it holds: the frames its header claims but
// the file lacks are not invented, its 8-bit format is kept, and one it
// cannot read is refused with the reason.
TEST_F(FxRenderTool, AnInputIsRenderedAsItIsOrRefusedWithTheReason)
{
    struct Case {
        const char* what;
        int tag;
        int bits;
        int frames; ///< the frames in the file
        std::uint32_t claimed; ///< the data bytes its header claims
        int code;
        std::string text;
    };
    const Case cases[] = {
        { "cut short", 1, 16, 239, 48000 * 4, 0, "is cut short: its header claims 48000 frames, the file holds 239" },
        { "claiming 4 GB", 1, 16, 1000, 0xFFFFFFF0u, 0, "the file holds 1000; only those are rendered" },
        { "8-bit", 1, 8, 4800, 4800 * 2, 0, "" },
        { "64-bit float", 3, 64, 1000, 1000 * 16, 2, "is a 64-bit floating-point WAV file; fxrender reads" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir.file(std::string(c.what) + ".wav");
        const std::string out = dir.file(std::string(c.what) + "-out.wav");
        std::string data(static_cast<std::size_t>(c.frames) * 2 * c.bits / 8, '\0');
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 7);
        writeWav(in, c.tag, c.bits, data, c.claimed);
        auto result = fxrender({ "--json", in, out, again });
        ASSERT_TRUE(result.exitCode.has_value());
        EXPECT_EQ(*result.exitCode, c.code) << result.err;
        EXPECT_NE(result.err.find(c.text), std::string::npos) << result.err;
        EXPECT_TRUE(fixtures::isOneJsonObjectLine(result.out)) << result.out;
        if (c.code != 0) {
            EXPECT_NE(result.out.find("\"error\":\"" + inJson(in) + " is a 64-bit"), std::string::npos) << result.out;
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        if (!c.text.empty()) {
            EXPECT_NE(result.out.find("\"warnings\":[\"" + inJson(in) + " is cut short"), std::string::npos)
                << result.out;
        }
        const WavData wav = readWav(out);
        EXPECT_EQ(wav.bits, c.bits);
        EXPECT_EQ(wav.data.size(), data.size()) << "frames rendered that the input does not hold";
    }

    const std::string aiff = dir.file("cut.aiff");
    writeAiff(aiff, 239, 48000);
    auto cut = fxrender({ aiff, dir.file("aiff-out.wav"), again });
    EXPECT_EQ(cut.exitCode, 0) << cut.err;
    EXPECT_NE(cut.err.find("its header claims 48000 frames, the file holds 239"), std::string::npos) << cut.err;
    EXPECT_EQ(readWav(dir.file("aiff-out.wav")).data.size(), 239u * 4) << "frames the AIFF input does not hold";
}

// With --json a run that fails prints its error as the one JSON object.
TEST_F(FxRenderTool, AFailureIsReportedAsJsonToo)
{
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string error;
    };
    const Case cases[] = {
        { { "--json", "--block", "0", input, dir.file("out.wav") }, 1, "--block takes 1 to 256 frames (try --help)" },
        { { "--json", dir.file("missing.wav"), dir.file("out.wav") }, 2, "cannot read " + dir.file("missing.wav") },
        { { "--json", input, dir.file("out.wav"), "/etc/passwd" }, 5, "1 slot(s) would pass the audio through" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        auto result = fxrender(c.args);
        EXPECT_EQ(result.exitCode, c.code) << result.err;
        EXPECT_TRUE(fixtures::isOneJsonObjectLine(result.out)) << result.out;
        EXPECT_TRUE(result.out.starts_with("{\"error\":\"" + inJson(c.error))) << result.out;
        EXPECT_NE(result.out.find("\"exit_code\":" + std::to_string(c.code) + "}"), std::string::npos) << result.out;
    }
}

#ifndef _WIN32
// POSIX only: a signal to the tool alone, and the block's name under /dev/shm.
// A plug-in that hangs costs the client's 5 s timeout and no second wait for
// the stop; the log in the temporary folder is shown, not named, and removed.
TEST_F(FxRenderTool, AHungPluginCostsTheTimeoutOnceAndLeavesNoLog)
{
    const std::string plugin = std::string(TIDEWELL_VST3_TEST_PLUGIN_DIR) + "/vst3-hang-after-50.vst3";
    const auto start = std::chrono::steady_clock::now();
    ToolRun tool(
        TIDEWELL_FXRENDER_PATH, { "--rackrunner", TIDEWELL_RACKRUNNER_PATH, input, dir.file("hung.wav"), plugin });
    ASSERT_TRUE(tool.started());
    const std::string stem = "fxrender-" + std::to_string(tool.pid()) + "-";
    auto result = tool.finish(60000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result.exitCode, 3) << result.err;
    EXPECT_NE(result.err.find("rackrunner did not answer within 5000 ms"), std::string::npos) << result.err;
    // 5 s and the start; a second 5 s wait for the stop would make it 10.
    EXPECT_LT(seconds, 8.0);
    EXPECT_NE(result.err.find("last lines of rackrunner's log (--log FILE keeps the whole log):"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find(stem + "log"), std::string::npos) << "a removed log is named: " << result.err;
    const auto left = fixtures::filesStartingWith(fs::temp_directory_path(), stem);
    EXPECT_TRUE(left.empty()) << left.front() << " was left behind";
    EXPECT_FALSE(fs::exists(dir.file("hung.wav")));
}

// A disk that fills up just before the end of the file (no file may grow to
// the size the output needs): the run fails with the path and the system's
// reason, and leaves neither the output nor its temporary file.
TEST_F(FxRenderTool, AFullDiskFailsTheRunAndLeavesNoFile)
{
    const fs::path outputs = dir.path() / "outputs";
    fs::create_directory(outputs);
    const std::string out = (outputs / "out.wav").string();
    const std::vector<std::vector<std::string>> cases = {
        { input, out, again },
        { "--json", input, out, again },
        { "--make-test-signal", out, "1" },
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front());
        ASSERT_EQ(fxrender(args).exitCode, 0);
        const auto whole = fs::file_size(out);
        fs::remove(out);
        std::vector<std::string> withBridge = args;
        withBridge.insert(withBridge.begin(), { "--rackrunner", TIDEWELL_RACKRUNNER_PATH });
        std::optional<ToolRun> tool;
        {
            fixtures::FileSizeLimit limit(whole - 1);
            tool.emplace(TIDEWELL_FXRENDER_PATH, withBridge);
        }
        auto result = tool->finish(120000);
        EXPECT_EQ(result.exitCode, 4) << result.err;
        EXPECT_NE(result.err.find("cannot write " + out + ": File too large"), std::string::npos) << result.err;
        EXPECT_TRUE(fs::is_empty(outputs)) << fixtures::filesStartingWith(outputs, "").front();
        if (args.front() == "--json") {
            EXPECT_TRUE(result.out.starts_with("{\"error\":\"cannot write " + out)) << result.out;
        }
    }
}

// --save-state on a full disk: the state is not reported as saved and no
// file is left there, while the audio, written first, is kept.
TEST_F(FxRenderTool, AStateFileOnAFullDiskIsNotReportedAsSaved)
{
    fixtures::FullDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string state = disk.file("chain.json");
    auto result = fxrender({ "--json", "--save-state", state, input, dir.file("kept.wav"), again });
    EXPECT_EQ(result.exitCode, 4) << result.err;
    EXPECT_NE(result.err.find("cannot write " + state + ": No space left on device"), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.starts_with("{\"error\":\"cannot write " + state)) << result.out;
    EXPECT_TRUE(disk.otherFiles().empty()) << disk.otherFiles().front() << " was left on the full disk";
    EXPECT_FALSE(readWav(dir.file("kept.wav")).data.empty()) << "the rendered audio was thrown away";
}
#endif

} // namespace
