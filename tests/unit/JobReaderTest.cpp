/*
 * Feeds literal JSON, well formed and broken, to the functions that read a job, and checks the
 * values or fallbacks they return. The number and chain-text readers search the text for a key,
 * whereas the transport block name and the chain entries follow JSON's rules and have their
 * escapes decoded. Input that cannot be used gives a default, an empty string or an empty list.
 * The array text that extractFxChain cuts out has the form parseFxChainEntries takes.
 */
#include "rackrunner/exchange/JobReader.h"

#include "TestEnvironment.h"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

struct NumberCase {
    const char* text;
    double expected;
};

class ReadJsonNumber : public ::testing::TestWithParam<NumberCase> { };

// The fallback is -7, a number none of the texts contains, so getting it back means that the value
// was refused or the key not found.
TEST_P(ReadJsonNumber, FindsTheFirstKeyAndReadsTheLeadingNumber)
{
    EXPECT_DOUBLE_EQ(readJsonNumber(GetParam().text, "k", -7), GetParam().expected);
}

// The key matches at any depth, so the nested 5 wins over the later 6. Reading stops where the
// number ends: 12-3 gives 12. 1e-400 is too small for a double and gives the fallback instead of
// 0, but 0e-400 really is zero and is kept.
INSTANTIATE_TEST_SUITE_P(Table, ReadJsonNumber,
    ::testing::Values(NumberCase { R"({"k":48000})", 48000 }, NumberCase { R"({"k" : 1e5})", 1e5 },
        NumberCase { "{\"k\"\t:\r\n 12-3}", 12 }, NumberCase { R"({"k":"128"})", -7 }, NumberCase { R"({"k":-})", -7 },
        NumberCase { R"({"k":e})", -7 }, NumberCase { R"({"k":1e999})", -7 }, NumberCase { R"({"k":1e-400})", -7 },
        NumberCase { R"({"k":-1e-400})", -7 }, NumberCase { R"({"k":0e-400})", 0 }, NumberCase { R"({"x":1})", -7 },
        NumberCase { R"({"a":{"k":5},"k":6})", 5 }, NumberCase { R"({"k":true})", -7 }));

// Without a usable value the rate is 44100 and the block 256. A block of 16 is raised to 32, 1000
// comes back as 256, and fractions are cut off, so 100.9 gives 100. A negative rate becomes 0, not
// the default.
TEST(JobReader, SampleRateAndBlockSize)
{
    struct Case {
        const char* text;
        unsigned rate;
        unsigned block;
    } cases[] = {
        { R"({"block_size":16})", 44100, 32 },
        { R"({"block_size":1000})", 44100, 256 },
        { R"({"block_size":100.9})", 44100, 100 },
        { R"({"block_size":"128"})", 44100, 256 },
        { R"({"sample_rate":48000.9})", 48000, 256 },
        { R"({})", 44100, 256 },
        { R"({"sample_rate":-5})", 0, 256 },
        { R"({"sample_rate":1e-400,"block_size":1e-400})", 44100, 256 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jobSampleRate(c.text), c.rate) << c.text;
        EXPECT_EQ(jobBlockSize(c.text), c.block) << c.text;
    }
}

// The result runs from the first '[' after the key to the bracket that balances it, even if that
// array belongs to a later key. Brackets inside strings count too: the path with '[' in it leaves
// the depth at 1 at the end of the text, which gives an empty result.
TEST(JobReader, ExtractFxChainCountsBrackets)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        { R"({"fx_chain":[{"a":[1,2]},[3]],"x":[9]})", R"([{"a":[1,2]},[3]])" },
        { R"({"fx_chain":null,"other":[1,2]})", "[1,2]" },
        { R"({"fx_chain":[{"path":"C:/a[b.vst3"}]})", "" },
        { R"({"chain":[1]})", "" },
        { R"({"fx_chain":[]})", "[]" },
        { R"({"fx_chain":5})", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(extractFxChain(c.text), c.expected) << c.text;
}

TEST(JobReader, TransportBlockNameIsAStringABlockCanBeNamed)
{
    // A name of exactly this length is accepted; the case with one more character is refused.
    const std::string longest(kMaxTransportBlockName, 'a');
    struct Case {
        std::string text;
        std::optional<std::string> expected; ///< none: no key; empty: refused
    } cases[] = {
        { R"({"sample_rate":48000,"fx_chain":[]})", std::nullopt },
        { R"({"transport_block": "tidewell-fx-12-0-0abc.transport"})", "tidewell-fx-12-0-0abc.transport" },
        { R"({"transport_block":"Local\\fx_1.transport","transport_block":"b"})", "Local\\fx_1.transport" },
        { R"({"transport_block":"\u0061b"})", "ab" },
        { R"({"transport_block":")" + longest + R"("})", longest },
        { R"({"transport_block":")" + longest + R"(a"})", "" },
        { R"({"transport_block":""})", "" },
        { R"({"transport_block":"a b"})", "" },
        { R"({"transport_block":"a/b"})", "" },
        { R"({"transport_block":"a\u0000b"})", "" },
        { R"({"transport_block":"caf\u00e9"})", "" },
        { R"({"transport_block":"a\"b"})", "" },
        { R"({"transport_block":"open)", "" },
        { R"({"transport_block":"a",})", "" },
        { R"({"fx_chain":[],})", std::nullopt },
        { R"({"fx_chain":[{"transport_block":"a"}]})", std::nullopt },
        { R"({"transport_block":5})", "" },
        { R"({"transport_block":null})", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(jobTransportBlock(c.text), c.expected) << c.text;
}

TEST(JobReader, ParseFxChainTakesObjectsWithTheirFirstMembers)
{
    auto entries = parseFxChainEntries(
        R"([1, "s", null, {"type":"vst3","path":"a.vst3","path":"b.vst3","bypass":"true"},)"
        R"( {"type":"vst","path":"c\u00e9\"d","preset_b64":"QUJD","bypass":true,"class":"mda Delay"},)"
        R"( {"type":5,"bypass":1,"class":7}])");
    // The number, the string and the null at the front are skipped, which leaves the three
    // objects.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].type, "vst3");
    EXPECT_EQ(entries[0].path, "a.vst3");
    // Only the JSON literal true sets bypass; the string "true" here and the number 1 in the third
    // entry do not.
    EXPECT_FALSE(entries[0].bypass);
    EXPECT_EQ(entries[1].path, "c\xc3\xa9\"d");
    EXPECT_EQ(entries[1].presetB64, "QUJD");
    EXPECT_TRUE(entries[1].bypass);
    EXPECT_EQ(entries[2].type, "");
    EXPECT_FALSE(entries[2].bypass);
    EXPECT_EQ(entries[0].pluginClass, "") << "without a class: the bundle's first";
    EXPECT_EQ(entries[1].pluginClass, "mda Delay");
    EXPECT_EQ(entries[2].pluginClass, "") << "a class that is no string";
}

// One syntax error empties the whole list, even when a complete entry comes before it. A lone
// object is refused as well, since the text must be an array.
TEST(JobReader, ParseFxChainIsStrict)
{
    for (const char* text : { "[{\"path\":\"a\"},]", "[{'path':'a'}]", "[{path:\"a\"}]", "[1] x", "[/*c*/1]", "[0x10]",
             "{\"path\":\"a\"}", "", "2.", "[1e", "[{\"a\":1e" })
        EXPECT_TRUE(parseFxChainEntries(text).empty()) << text;
    EXPECT_TRUE(parseFxChainEntries("[]").empty());
    // An object without members still makes an entry.
    EXPECT_EQ(parseFxChainEntries(" [ {} ] ").size(), 1u);
}

// Wraps `inner` in `depth` arrays: nested(2, "1") is "[[1]]".
std::string nested(int depth, const std::string& inner)
{
    return std::string(static_cast<std::size_t>(depth), '[') + inner
        + std::string(static_cast<std::size_t>(depth), ']');
}

TEST(JobReader, DeepNestingIsRefusedBeforeParsing)
{
    // The array and the object around "x" are two levels themselves, so 30 more make 32, which is
    // accepted, and 31 make 33, which is refused.
    const std::string entry = R"({"path":"a.vst3","x":)";
    struct Case {
        std::string text;
        std::size_t entries;
    } cases[] = {
        // A million levels used to exhaust the parser's stack.
        { nested(1'000'000, ""), 0 },
        { "[" + entry + nested(1'000'000, "") + "}]", 0 },
        { "[" + entry + nested(30, "1") + "}]", 1 },
        { "[" + entry + nested(31, "1") + "}]", 0 },
        // Brackets inside strings, escaped quotes included, are no nesting.
        { R"([{"path":"\")" + std::string(100, '[') + R"(\""}])", 1 },
    };
    // The message is cut to 80 characters because two of the texts are about two million long.
    for (const auto& c : cases)
        EXPECT_EQ(parseFxChainEntries(c.text).size(), c.entries) << c.text.substr(0, 80);
}

TEST(JobReader, ReadFileBytesKeepsBytesAndReportsUnreadableFiles)
{
    fixtures::TempDir dir;
    std::string path = dir.file("job.json");
    // Binary mode keeps Windows from turning "\n" into "\r\n" on writing. The temporary stream
    // closes at the end of the statement, so the bytes are in the file before it is read.
    std::ofstream(path, std::ios::binary) << "a\r\nb\0c";
    EXPECT_EQ(readFileBytes(path), std::string("a\r\nb"));
    EXPECT_EQ(readFileBytes(dir.file("missing.json")), "");
    EXPECT_EQ(readFileBytes(dir.path().string()), "") << "a folder is no job file";
}

} // namespace
