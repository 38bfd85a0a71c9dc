// The synthcell program's command line and exit codes, run as a real process.
#include "SynthTestFixture.h"

#include <gtest/gtest.h>

using namespace synthtest;

namespace {

// The tests compare this as a whole with standard output, so a change to the option order, spacing
// or final newline of the program's text has to be made here too.
const std::string kUsage = "usage: synthcell --shm <name> --path <vst> [--vst2] [--channel n] [--sr rate] [--block n] "
                           "[--parent pid] [--open]\n";

} // namespace

TEST(SynthCommandLine, MissingBlockNameOrPathPrintsTheUsageAndExitsWith2)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        { "--path", "x.vst3" },
        { "--path", "x.vst3", "--shm" }, // "--shm" as the last argument is ignored
        { "--shm", "--path", "x.vst3" }, // the block is named "--path"; "x.vst3" is a stray argument
        { "--shm", "", "--path", "x.vst3" },
    };
    for (const auto& args : cases) {
        auto result = runSynthcell(args);
        ASSERT_TRUE(result.exitCode.has_value()) << result.err;
        EXPECT_EQ(*result.exitCode, 2);
        EXPECT_EQ(result.out, kUsage);
    }
}

TEST(SynthCommandLine, RefusesBlockSizesARenderBufferCannotHoldAndSampleRatesOfZero)
{
    struct Case {
        std::vector<std::string> extra;
        std::string line;
    };
    // 300 and 257 lie above the range and 0 below it; 257 is the first size that is too large.
    // "fast" is no number and is read as 0, so it gets the same line as a rate of 0.
    const Case cases[] = {
        { { "--block", "300" }, "[synthcell] block size 300 refused: a render buffer holds 1 to 256 frames\n" },
        { { "--block", "0" }, "[synthcell] block size 0 refused: a render buffer holds 1 to 256 frames\n" },
        { { "--block", "257" }, "[synthcell] block size 257 refused: a render buffer holds 1 to 256 frames\n" },
        { { "--sr", "0" }, "[synthcell] sample rate 0 refused: it must be above 0\n" },
        { { "--sr", "fast" }, "[synthcell] sample rate 0 refused: it must be above 0\n" },
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = { "--shm", fixtures::uniqueShmName("synth-cl"), "--path", "x.vst3" };
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto result = runSynthcell(args);
        ASSERT_TRUE(result.exitCode.has_value()) << result.err;
        EXPECT_EQ(*result.exitCode, 2);
        // Equality, not a search: the refusal is the only output, so it comes before the start
        // line that a run with valid values prints.
        EXPECT_EQ(result.out, c.line);
    }
}

TEST(SynthCommandLine, OpeningAMissingBlockExitsWith3AfterTheStartLine)
{
    // Nothing creates a block under this fresh name, and --open makes synthcell look for an
    // existing one, so the run stops there.
    const std::string name = fixtures::uniqueShmName("synth-missing");
    // --channel is given twice to show that the last value counts: the start line says ch=5, not
    // ch=3.
    auto result = runSynthcell({ "--open", "--shm", name, "--path", "p.vst3", "--sr", "48000.6", "--channel", "3",
        "--channel", "5", "--block", "64" });
    ASSERT_TRUE(result.exitCode.has_value()) << result.err;
    EXPECT_EQ(*result.exitCode, 3);
    // The sample rate is passed on unchanged and printed rounded.
    EXPECT_NE(result.out.find(" shm=" + name + " path=p.vst3 sr=48001 block=64 vst2=0 ch=5\n"), std::string::npos);
    EXPECT_NE(result.out.find("[synthcell] FAILED shm_create " + name + "\n"), std::string::npos);
    // rfind with position 0 can match only at the very start, so this checks that the output
    // begins with the start line.
    EXPECT_EQ(result.out.rfind("[synthcell] pid=", 0), 0u);
}

TEST(SynthCommandLine, APlugInThatDoesNotLoadExitsWith4)
{
    // Without --open synthcell does not need an existing block, so the run gets past exit code 3
    // and fails at loading.
    auto missing = runSynthcell({ "--shm", fixtures::uniqueShmName("synth-load"), "--path", "/nonexistent/x.vst3" });
    ASSERT_TRUE(missing.exitCode.has_value()) << missing.err;
    EXPECT_EQ(*missing.exitCode, 4);
    EXPECT_NE(missing.out.find("[synthcell] loadPlugin failed\n"), std::string::npos);
    EXPECT_NE(missing.err.find("[Vst3Instrument] Module::create failed: "), std::string::npos);

    // Without this bundle only the VST2 half is skipped; the checks above have already run.
    const std::string mda = mdaBundle();
    if (mda.empty())
        GTEST_SKIP() << "mda-vst3.vst3 not built; run scripts/build-sdk-plugins";
    // A VST3 bundle is no VST2 library.
    auto vst2 = runSynthcell({ "--shm", fixtures::uniqueShmName("synth-vst2"), "--path", mda, "--vst2" });
    ASSERT_TRUE(vst2.exitCode.has_value()) << vst2.err;
    EXPECT_EQ(*vst2.exitCode, 4);
    EXPECT_NE(vst2.out.find("vst2=1"), std::string::npos);
    EXPECT_NE(vst2.out.find("[synthcell] loadPlugin failed\n"), std::string::npos);
}
