/*
 * Writes effect jobs as JSON with the engine's writer and reads them back with rackrunner's own
 * reader, so that the two sides are checked against each other and not against a fixed text. The
 * chain takes two steps on the way back: its array is cut out of the text, then split into
 * entries. Because the reader finds its place in the text by keys and brackets, much of the input
 * is chosen to contain both inside strings. The last test goes through a real file.
 */
#include "tidewell/FxJobFile.h"
#include "rackrunner/exchange/JobReader.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tidewell;

namespace {

FxJobFile::Slot slot(std::string path, std::string preset = {}, bool bypass = false)
{
    // The type and the class are left at their defaults; the tests rely on the default type
    // reading back as "vst3".
    FxJobFile::Slot s;
    s.path = std::move(path);
    s.presetB64 = std::move(preset);
    s.bypass = bypass;
    return s;
}

std::vector<FxChainEntry> readBack(const std::string& text) { return parseFxChainEntries(extractFxChain(text)); }

TEST(FxJobFileTest, NumbersAndChainReadBackThroughRackrunnersReader)
{
    FxJobFile job;
    job.sampleRate = 96000;
    job.blockSize = 128;
    job.chain = { slot("/p/a.vst3"), slot("/p/b.vst3", "QUJD", true), slot("/p/c.vst3") };
    // The brackets in the class name also put the reader's bracket count to the test.
    job.chain[2].pluginClass = "mda [Delay]";
    const std::string text = job.toJson();
    // Equal first and last positions mean the key occurs at most once. That it occurs at all
    // follows from comparing the classes below.
    EXPECT_EQ(text.find("\"class\""), text.rfind("\"class\"")) << "a slot without a class writes none";

    EXPECT_EQ(jobSampleRate(text), 96000u);
    EXPECT_EQ(jobBlockSize(text), 128u);
    const auto entries = readBack(text);
    ASSERT_EQ(entries.size(), 3u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].type, "vst3");
        EXPECT_EQ(entries[i].path, job.chain[i].path);
        EXPECT_EQ(entries[i].presetB64, job.chain[i].presetB64);
        EXPECT_EQ(entries[i].bypass, job.chain[i].bypass);
        EXPECT_EQ(entries[i].pluginClass, job.chain[i].pluginClass);
    }
}

TEST(FxJobFileTest, EmptyChainIsAnEmptyArray)
{
    const std::string text = FxJobFile {}.toJson();
    EXPECT_EQ(extractFxChain(text), "[]");
    EXPECT_TRUE(readBack(text).empty());
}

// Paths that would break a naive writer or the reader's bracket count.
class FxJobFileEscapeTest : public testing::TestWithParam<std::string> { };

// The same awkward text serves as path and as preset, so both fields must be escaped. The plain
// second slot shows that the reader found the true end of the first and of the array.
TEST_P(FxJobFileEscapeTest, PathSurvivesTheRoundTrip)
{
    FxJobFile job;
    job.chain = { slot(GetParam(), GetParam()), slot("/after.vst3") };
    const auto entries = readBack(job.toJson());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, GetParam());
    EXPECT_EQ(entries[0].presetB64, GetParam());
    EXPECT_EQ(entries[1].path, "/after.vst3");
}

INSTANTIATE_TEST_SUITE_P(Paths, FxJobFileEscapeTest,
    testing::Values(std::string("C:\\Plugins\\My \"Best\" FX.vst3"), std::string("/plug[ins/open bracket.vst3"),
        std::string("/closing]/x]].vst3"), std::string("tab\tnew\nline\rcr\x01\x1f"),
        std::string("/Nhạc/Hiệu ứng — đẹp.vst3"), std::string("fx_chain\" : [ \"sample_rate\": 1")));

TEST(FxJobFileTest, KeyNamesInsideAPathDoNotShadowTheRealKeys)
{
    FxJobFile job;
    job.sampleRate = 44100;
    job.blockSize = 64;
    // The numbers in the path differ from the job's own, so a reader that matched the keys inside
    // the string would return 8000 and 32 instead of 44100 and 64.
    job.chain = { slot("/\"sample_rate\": 8000, \"block_size\": 32/x.vst3") };
    const std::string text = job.toJson();
    EXPECT_EQ(jobSampleRate(text), 44100u);
    EXPECT_EQ(jobBlockSize(text), 64u);
}

TEST(FxJobFileTest, WriteToReplacesTheFileAndReportsAnUnwritablePath)
{
    const auto path = std::filesystem::path(testing::TempDir()) / "fx-job-file-test.json";
    FxJobFile job;
    job.chain = { slot("/a.vst3") };
    std::string error;
    // The empty job goes first so that the second write meets an existing file; appending to it
    // would fail the byte comparison.
    ASSERT_TRUE(FxJobFile {}.writeTo(path.string(), error)) << error;
    ASSERT_TRUE(job.writeTo(path.string(), error)) << error;
    EXPECT_EQ(readFileBytes(path.string()), job.toJson());
    std::filesystem::remove(path);

    EXPECT_FALSE(job.writeTo("/nonexistent-folder/for/sure/job.json", error));
    EXPECT_NE(error.find("/nonexistent-folder/for/sure/job.json"), std::string::npos);
}

} // namespace
