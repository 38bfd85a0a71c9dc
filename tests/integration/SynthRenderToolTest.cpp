// The synthrender tool, run as a program on the bundled MIDI phrase.
#include "SynthTestFixture.h"

#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

using namespace synthtest;

namespace {

struct ToolResult {
    std::optional<int> exitCode;
    std::string out;
    std::string err;
};

ToolResult runTool(const std::vector<std::string>& args)
{
    fixtures::TempDir dir;
    std::string error;
    auto child = platform::ChildProcess::start(
        TIDEWELL_SYNTHRENDER_PATH, args, { dir.file("out.txt"), dir.file("err.txt") }, error);
    ToolResult result;
    if (!child)
        return result;
    result.exitCode = child->waitForExit(60000);
    child.reset();
    result.out = fixtures::readText(dir.file("out.txt"));
    result.err = fixtures::readText(dir.file("err.txt"));
    return result;
}

// The samples of a 32-bit float WAV file's data chunk; empty when it is none.
std::vector<float> floatSamples(const std::string& path)
{
    const std::string file = fixtures::readText(path);
    if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WAVE") != 0)
        return {};
    for (std::size_t at = 12; at + 8 <= file.size();) {
        std::uint32_t size;
        std::memcpy(&size, file.data() + at + 4, 4);
        if (file.compare(at, 4, "data") == 0) {
            std::vector<float> samples(std::min<std::size_t>(size, file.size() - at - 8) / 4);
            std::memcpy(samples.data(), file.data() + at + 8, samples.size() * 4);
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

class SynthRenderTool : public testing::Test {
protected:
    void SetUp() override
    {
        if (mdaBundle().empty())
            GTEST_SKIP() << "mda-vst3.vst3 not built; run scripts/build-sdk-plugins";
    }

    const std::string phrase = TIDEWELL_DEMO_PHRASE;
    fixtures::TempDir dir;
};

} // namespace

TEST_F(SynthRenderTool, RendersThePhraseTheSameWayEveryTime)
{
    const std::string first = dir.file("first.wav");
    const std::string second = dir.file("second.wav");
    const std::string state = dir.file("dx10.preset");
    auto result = runTool({ "--bits", "32", "--tail", "1", "--save-state", state, "--synthcell", synthcellProgram(),
        mdaBundle(), phrase, first });
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto published = result.out.find("published state: ");
    ASSERT_NE(published, std::string::npos);
    const std::string saved = fixtures::readText(state);
    EXPECT_EQ(result.out.substr(published, result.out.find('\n', published) - published),
        "published state: " + std::to_string(saved.size()) + " bytes");
    EXPECT_GT(saved.size(), 100u);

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
    EXPECT_EQ(floatSamples(second), samples);

    // Started from the saved state, the instrument publishes the same state.
    const std::string again = dir.file("again.preset");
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
        const char* text;
    };
    const std::string out = dir.file("out.wav");
    const std::string notMidi = dir.file("not.mid");
    std::ofstream(notMidi) << "not a MIDI file";
    const Case cases[] = {
        { { "--help" }, 0, "usage: synthrender" },
        { {}, 1, "expected PLUGIN MIDI OUTPUT.wav" },
        { { "--block", "300", mdaBundle(), phrase, out }, 1, "bad option or value: --block 300" },
        { { mdaBundle(), dir.file("missing.mid"), out }, 2, "cannot open" },
        { { mdaBundle(), notMidi, out }, 2, "is not a standard MIDI file" },
        { { "--synthcell", synthcellProgram(), "/nonexistent/x.vst3", phrase, out }, 3, "synthcell did not start" },
        { { "--synthcell", synthcellProgram(), mdaBundle(), phrase, dir.path().string() }, 4, "is a folder" },
    };
    for (const auto& c : cases) {
        auto result = runTool(c.args);
        ASSERT_TRUE(result.exitCode.has_value());
        EXPECT_EQ(*result.exitCode, c.code) << result.err;
        EXPECT_NE((result.out + result.err).find(c.text), std::string::npos) << result.out << result.err;
    }
}
